#include "render/sound_file.h"

#include "render/options.h"

namespace render {

bool SoundFile::fail(const std::string& what) {
    reason = "cannot write " + target + ": " + what;
    discard();
    return false;
}

bool SoundFile::create(const std::string& fileName, int32_t sampleRate, int64_t maxFrames) {
    discard();
    target = fileName;
    reason.clear();
    if (isFlacName(fileName)) {
        flac = std::make_unique<FlacFile>();
        const std::string error = flac->start(output, fileName, sampleRate);
        return error.empty() || fail(error);
    }
    const files::FileResult opened = output.open(fileName);
    if (!opened.ok) return fail(opened.reason);
    writeError.clear();
    wav = std::make_unique<WavWriter>(
        [this](uint64_t offset, const uint8_t* bytes, size_t count) {
            const files::FileResult written = output.writeAt(offset, bytes, count);
            if (!written.ok) writeError = written.reason;
            return written.ok;
        },
        sampleRate, maxFrames);
    return wav->start() || fail(writeError);
}

bool SoundFile::write(const int16_t* samples, int32_t frames) {
    if (wav) return wav->write(samples, frames) || fail(writeError);
    if (!flac) return false;
    const std::string error = flac->write(samples, frames);
    return error.empty() || fail(error);
}

bool SoundFile::commit() {
    if (wav && !wav->finish()) return fail(writeError);
    if (flac) {
        const std::string error = flac->finish();
        if (!error.empty()) return fail(error);
    }
    if (!wav && !flac) return false;
    wav.reset();
    flac.reset();
    const files::FileResult done = output.commit();
    if (!done.ok) return fail(done.reason);
    return true;
}

void SoundFile::discard() {
    wav.reset();
    flac.reset();
    output.discard();
}

}  // namespace render
