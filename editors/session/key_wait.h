#pragma once
// The platform the editors wait on while a run is on: the real one, with
// the tasks the application registers served between its keys, and quit
// requests (a signal, the system ending the session) turned into keys.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace session {

// Something done between keys, also while a dialog or a prompt waits.
class BetweenKeys {
public:
    virtual ~BetweenKeys() = default;
    virtual void serve() = 0;
    // How long the wait may sleep before serve() is due; negative: no limit.
    virtual int32_t msUntilDue() const = 0;
};

class KeyWait final : public platform::Platform {
public:
    ~KeyWait() override { uninstall(); }

    // Wraps the current platform; uninstall() puts it back.
    void install();
    void uninstall();
    void add(BetweenKeys& task) { tasks.push_back(&task); }

    // Any thread: Esc (closing a prompt or dialog that may be open), then
    // the close key, come out of the wait.
    void requestQuit();
    // A quit request is being served: nothing may stop it.
    bool leavingBySignal() const { return bySignal; }
    // Forgets quit requests (the end of a run).
    void reset();

    bool openWindow() override { return inner()->openWindow(); }
    std::string lastError() const override { return inner()->lastError(); }
    void drawCell(int32_t x, int32_t y, uint8_t character, uint8_t fg, uint8_t bg) override {
        inner()->drawCell(x, y, character, fg, bg);
    }
    void drawPixels(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* indices) override {
        inner()->drawPixels(x, y, w, h, indices);
    }
    void setPaletteEntry(int32_t index, uint8_t red, uint8_t green, uint8_t blue) override {
        inner()->setPaletteEntry(index, red, green, blue);
    }
    void clearWindow() override { inner()->clearWindow(); }
    void printLine(std::string_view text, uint8_t fg) override { inner()->printLine(text, fg); }
    std::string chooseFileByDialog(platform::FileChoice choice) override { return inner()->chooseFileByDialog(choice); }
    void setTitle(std::string_view title) override { inner()->setTitle(title); }
    // Any thread.
    void wake() override { inner()->wake(); }
    std::optional<platform::KeyPress> nextKey(int32_t timeoutMs) override;

private:
    platform::Platform* inner() const { return wrapped.load(); }
    std::optional<platform::KeyPress> quitKey();
    void serveTasks();
    int32_t untilDue(int32_t timeoutMs) const;

    std::atomic<platform::Platform*> wrapped{nullptr};
    std::atomic<bool> quitRequested{false};
    bool closePending = false;  // Esc went out for a quit request; the close key follows
    bool bySignal = false;
    std::vector<BetweenKeys*> tasks;
};

}  // namespace session
