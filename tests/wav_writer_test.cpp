// The renderer's own WAV writer and the output file it goes through: the
// header's sizes, RIFF or RF64 decided at the end, and on Linux libsndfile
// as the reference that reads our files and writes the same plain WAV.
// Also in the Windows unit tests, where the output file is Windows' own.
#ifdef TRACKER_RENDERER

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sndfile.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "files/byte_file.h"
#include "render/render.h"
#include "render/sound_file.h"
#include "render/wav_writer.h"

namespace {

using render::WavLayout;

// Frames that tell left from right and one frame from the next.
std::vector<int16_t> ramp(int64_t frames) {
    std::vector<int16_t> samples(static_cast<size_t>(2 * frames));
    // Left samples are zero or positive, right ones zero or negative, and the remainder keeps them
    // within 16 bits. Frame 0 is 0, -37 and frame 1 is 74, -111.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i % 2 == 0 ? 1 : -1) * static_cast<int32_t>(i * 37 % 32768));
    return samples;
}

// A file in memory, written as the output file writes one.
struct MemorySink {
    std::vector<uint8_t> bytes;
    // The sink keeps a pointer to this object, so the object must stay in place and outlive the
    // writer that uses it.
    render::WavSink sink() {
        return [this](uint64_t offset, const uint8_t* data, size_t count) {
            // The file only grows. A later write at a lower offset replaces bytes and cuts nothing
            // off, so a header can be written again after the samples.
            if (bytes.size() < offset + count) bytes.resize(offset + count);
            std::copy(data, data + count, bytes.begin() + static_cast<std::ptrdiff_t>(offset));
            return true;
        };
    }
    // Reads a little-endian number of up to eight bytes: 44 AC 00 00 gives 0xAC44, or 44100. A
    // position past the end throws through at() instead of reading stray memory.
    uint64_t number(size_t at, size_t size) const {
        uint64_t value = 0;
        for (size_t i = 0; i < size; ++i) value |= uint64_t{bytes.at(at + i)} << (8 * i);
        return value;
    }
    std::string tag(size_t at) const { return std::string(bytes.begin() + at, bytes.begin() + at + 4); }
};

// What the writer made of `frames` frames, the most being `maxFrames`.
MemorySink writeWav(const std::vector<int16_t>& samples, int64_t maxFrames, uint64_t riffLimit, WavLayout& layout) {
    MemorySink file;
    render::WavWriter wav(file.sink(), 44100, maxFrames, riffLimit);
    EXPECT_TRUE(wav.start());
    const auto frames = static_cast<int64_t>(samples.size() / 2);
    // In uneven parts, as a render's ticks come.
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min<int64_t>(frames - done, 441 + done % 7);
        // Here done counts frames while the vector holds two samples for each, hence 2 * done.
        EXPECT_TRUE(wav.write(samples.data() + 2 * done, static_cast<int32_t>(n)));
        done += n;
    }
    EXPECT_TRUE(wav.finish());
    // Read only after finish(), since the choice between RIFF and RF64 is not settled before.
    layout = wav.layout();
    return file;
}

// A folder of its own for one test, removed with the object. The name joins the object's address
// and the running test's name, so two folders alive at once in this process differ.
class TempFolder {
public:
    TempFolder() {
        path = std::filesystem::temp_directory_path() /
               ("wav-writer-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers of a run that ended before its destructor would upset the counts from
        // entries().
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // With an error code to fill, a failed removal is not thrown out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    size_t entries() const {
        // Counts the direct children only; the empty braces make the end iterator. Tests use it to
        // show that no temporary file stays beside the target.
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path), {}));
    }

    std::filesystem::path path;
};

std::vector<uint8_t> fileBytes(const std::string& name) {
    files::ByteReader file;
    // EXPECT, because the ASSERT macros return without a value and so cannot stand in a function
    // that returns one.
    EXPECT_TRUE(files::readWholeFile(name, size_t{1} << 30, file).ok) << name;
    return file.bytes;
}

void saveBytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    // A failure here leaves only this helper; the calling test is marked failed but runs on.
    ASSERT_TRUE(files::saveAtomically(name, bytes).ok) << name;
}

#ifndef _WIN32
// libsndfile's reading of a WAV file.
std::vector<int16_t> readWithLibsndfile(const std::string& name, int32_t& rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(name.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        // There is no handle after a failed open, so the null argument asks for the library's last
        // open error.
        ADD_FAILURE() << "libsndfile cannot read " << name << ": " << sf_strerror(nullptr);
        return {};
    }
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    rate = info.samplerate;
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * 2));
    // The readf call counts frames, not samples, so it is given info.frames although the buffer
    // holds twice as many values.
    EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
    sf_close(file);
    return samples;
}
#endif

// A limit small enough to pass in a test: a plain header for at most 1000
// frames, RIFF with room up to 2006 frames (80 + 8024 bytes), then RF64.
constexpr uint64_t smallLimit = 4096 + 4000;

// A RIFF size leaves out the file's first 8 bytes: 80 + 2006 * 4 - 8 = 8096, exactly smallLimit,
// while 2007 frames give 8100 and so RF64. The plain header depends on the announced maximum
// instead: 4096 + 1000 * 4 still fits, 1001 does not, even when only 10 frames follow.
TEST(WavWriter, ShortFilesArePlainWavLongOnesRf64AndTheChoiceWaitsForTheEnd) {
    const struct {
        const char* name;
        int64_t maxFrames;
        int64_t frames;
        WavLayout layout;
        const char* magic;
        size_t dataAt;
    } cases[] = {
        {"cannot pass the limit", 1000, 1000, WavLayout::plain, "RIFF", 44},
        {"nothing written", 1000, 0, WavLayout::plain, "RIFF", 44},
        {"might have passed, stayed short", 1001, 10, WavLayout::riffRoomy, "RIFF", 80},
        {"might have passed, ends at the limit", 100000, 2006, WavLayout::riffRoomy, "RIFF", 80},
        {"a frame past the limit", 100000, 2007, WavLayout::rf64, "RF64", 80},
        {"far past it", 100000, 50000, WavLayout::rf64, "RF64", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> samples = ramp(c.frames);
        WavLayout layout{};
        const MemorySink file = writeWav(samples, c.maxFrames, smallLimit, layout);
        EXPECT_EQ(layout, c.layout);
        const uint64_t dataBytes = static_cast<uint64_t>(c.frames) * 4;
        // Fatal, because the checks below read at fixed positions that a shorter file would not
        // have.
        ASSERT_EQ(file.bytes.size(), c.dataAt + dataBytes);
        EXPECT_EQ(file.tag(0), c.magic);
        EXPECT_EQ(file.tag(8), "WAVE");
        // Positions count back from the samples, so one set of checks serves both headers: 24
        // bytes of "fmt " and 8 of "data" header put the tag at 12 in a 44-byte header and at 48
        // in an 80-byte one.
        EXPECT_EQ(file.tag(c.dataAt - 32), "fmt ");
        EXPECT_EQ(file.number(c.dataAt - 24, 2), 1u) << "PCM";
        EXPECT_EQ(file.number(c.dataAt - 22, 2), 2u) << "channels";
        EXPECT_EQ(file.number(c.dataAt - 20, 4), 44100u);
        EXPECT_EQ(file.tag(c.dataAt - 8), "data");
        if (c.layout == WavLayout::rf64) {
            // The 32-bit sizes say "see ds64", which holds the real ones.
            EXPECT_EQ(file.number(4, 4), 0xFFFFFFFFu);
            EXPECT_EQ(file.number(c.dataAt - 4, 4), 0xFFFFFFFFu);
            EXPECT_EQ(file.tag(12), "ds64");
            // After the tag at 12 and the chunk's size at 16 come three 64-bit values: the RIFF
            // size, the data size and the frame count.
            EXPECT_EQ(file.number(20, 8), file.bytes.size() - 8);
            EXPECT_EQ(file.number(28, 8), dataBytes);
            EXPECT_EQ(file.number(36, 8), static_cast<uint64_t>(c.frames));
        } else {
            EXPECT_EQ(file.number(4, 4), file.bytes.size() - 8);
            EXPECT_EQ(file.number(c.dataAt - 4, 4), dataBytes);
            if (c.dataAt == 80) {
                // The filler chunk sits where ds64 would, so turning the file into RF64 moves no
                // samples.
                EXPECT_EQ(file.tag(12), "JUNK");
            }
        }
        for (size_t i = 0; i < samples.size(); ++i) {
            // The cast brings the sign back: bytes DB FF read as 65499 and become -37.
            const auto sample = static_cast<int16_t>(file.number(c.dataAt + 2 * i, 2));
            if (sample != samples[i]) {
                ADD_FAILURE() << "sample " << i << " is " << sample << ", written " << samples[i];
                // One report is enough; a shifted file would otherwise give one for nearly every
                // sample.
                break;
            }
        }
#ifndef _WIN32
        TempFolder folder;
        const std::string name = folder.file("out.wav");
        saveBytes(name, file.bytes);
        int32_t rate = 0;
        EXPECT_EQ(readWithLibsndfile(name, rate), samples);
        EXPECT_EQ(rate, 44100);
#endif
    }
}

// What the renderer asks for decides the layout as the real limit goes:
// the sizes are those of the render, only the samples go nowhere.
TEST(WavWriter, RendersThatMayPass4GiBStartWithRoomAndPassingItGivesRf64) {
    auto request = [](int32_t rate, double seconds, int32_t passes) {
        render::Request r;
        r.sampleRate = rate;
        r.seconds = seconds;
        r.passes = passes;
        return r;
    };
    // The frames written can be far fewer than the most the request allows. That maximum decides
    // whether the header starts with room, the written count whether it ends as RF64: 5700 s *
    // 192000 * 4 is 4,377,600,000 bytes, past what 32 bits hold.
    const struct {
        const char* name;
        render::Request request;
        int64_t frames;  // written
        WavLayout layout;
    } cases[] = {
        {"a second at 48 kHz", request(48000, 1, 1), 48000, WavLayout::plain},
        {"one pass at 192 kHz: at most 10 minutes", request(192000, 0, 1), 48000, WavLayout::plain},
        {"just under 4 GiB", request(8000, (0xFFFFFFFF - 4096) / 4 / 8000, 1), (0xFFFFFFFF - 4096) / 4 / 8000 * 8000,
         WavLayout::plain},
        {"1000 passes that end after a second", request(48000, 0, 1000), 48000, WavLayout::riffRoomy},
        {"95 minutes at 192 kHz", request(192000, 5700, 1), int64_t{5700} * 192000, WavLayout::rf64},
    };
    // Multiplication binds before the shift, so this is 2 << 20 samples, or 1,048,576 silent
    // frames: the most the loop below hands over at once.
    const std::vector<int16_t> block(2 * 1 << 20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> header(render::roomyWavHeaderBytes);
        uint64_t length = 0;
        // No limit is passed, so the writer's default one applies, unlike in the test with the
        // small limit.
        render::WavWriter wav(
            [&](uint64_t offset, const uint8_t* bytes, size_t count) {
                // Keeps only what falls within the longest header; gigabytes of samples pass
                // through without being stored.
                for (size_t i = 0; i < count && offset + i < header.size(); ++i) header[offset + i] = bytes[i];
                // The maximum, because writing the header again at offset 0 after the samples must
                // not shorten the length.
                length = std::max(length, offset + count);
                return true;
            },
            c.request.sampleRate, render::maxRenderFrames(c.request));
        ASSERT_TRUE(wav.start());
        for (int64_t done = 0; done < c.frames;) {
            const auto n = static_cast<int32_t>(std::min<int64_t>(int64_t{1} << 20, c.frames - done));
            ASSERT_TRUE(wav.write(block.data(), n));
            done += n;
        }
        ASSERT_TRUE(wav.finish());
        EXPECT_EQ(wav.layout(), c.layout);
        const std::vector<uint8_t> expected =
            render::wavHeader(c.layout, c.request.sampleRate, static_cast<uint64_t>(c.frames));
        EXPECT_EQ(length, expected.size() + static_cast<uint64_t>(c.frames) * 4);
        // A plain header is shorter than the kept bytes, and what follows it there is already
        // samples.
        header.resize(expected.size());
        EXPECT_EQ(header, expected);
    }
}

#ifndef _WIN32
// The files libsndfile wrote before this writer: the same bytes.
TEST(WavWriter, APlainFileIsWhatLibsndfileWrites) {
    TempFolder folder;
    for (const int32_t rate : {8000, 44100, 192000}) {
        // Covers an empty file, a single frame and a full block; the names are reused, so later
        // rounds also replace an earlier ours.wav.
        for (const int64_t frames : {int64_t{0}, int64_t{1}, int64_t{44100}}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(frames) + " frames");
            const std::vector<int16_t> samples = ramp(frames);
            const std::string reference = folder.file("reference.wav");
            SF_INFO info{};
            info.samplerate = rate;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            SNDFILE* file = sf_open(reference.c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            ASSERT_EQ(sf_writef_short(file, samples.data(), frames), frames);
            // Closing completes libsndfile's header, so the reference is compared only after it
            // has succeeded.
            ASSERT_EQ(sf_close(file), 0);

            render::SoundFile ours;
            const std::string name = folder.file("ours.wav");
            ASSERT_TRUE(ours.create(name, rate, frames)) << ours.error();
            ASSERT_TRUE(ours.write(samples.data(), static_cast<int32_t>(frames))) << ours.error();
            ASSERT_TRUE(ours.commit()) << ours.error();
            EXPECT_EQ(fileBytes(name), fileBytes(reference));
        }
    }
}
#endif

// Through the output file: nothing at the target until commit, the old
// file kept when the render is dropped.
TEST(SoundFile, TheTargetChangesOnlyWhenTheFileIsComplete) {
    TempFolder folder;
    const std::string name = folder.file("song.wav");
    const std::vector<uint8_t> old{'o', 'l', 'd'};
    saveBytes(name, old);
    const std::vector<int16_t> samples = ramp(3000);
    {
        // The inner scope ends without commit(), so the destructor has to discard what was
        // written.
        render::SoundFile dropped;
        ASSERT_TRUE(dropped.create(name, 44100, 3000)) << dropped.error();
        ASSERT_TRUE(dropped.write(samples.data(), 3000)) << dropped.error();
        EXPECT_EQ(fileBytes(name), old);
    }
    EXPECT_EQ(fileBytes(name), old);
    // Only the old song is in the folder: the dropped render left no temporary file.
    EXPECT_EQ(folder.entries(), 1u);

    render::SoundFile kept;
    ASSERT_TRUE(kept.create(name, 44100, 3000)) << kept.error();
    ASSERT_TRUE(kept.write(samples.data(), 3000)) << kept.error();
    EXPECT_EQ(fileBytes(name), old);
    ASSERT_TRUE(kept.commit()) << kept.error();
    EXPECT_EQ(folder.entries(), 1u);

    WavLayout layout{};
    // The same samples written in memory under the real limit give the expected bytes; the layout
    // is only needed for the call.
    EXPECT_EQ(fileBytes(name), writeWav(samples, 3000, render::riffSizeLimit, layout).bytes);
}

// A move would part the target from its twin: it is written in place, and
// both names show the new file.
TEST(SoundFile, ATargetWithAnotherHardLinkIsWrittenInPlace) {
    TempFolder folder;
    const std::string name = folder.file("song.wav");
    const std::string twin = folder.file("twin.wav");
    // Much longer than the new file of 44 + 500 * 4 = 2044 bytes, so writing in place must also
    // cut off the old tail.
    saveBytes(name, std::vector<uint8_t>(100000, 'x'));
    std::filesystem::create_hard_link(name, twin);
    const std::vector<int16_t> samples = ramp(500);
    render::SoundFile file;
    ASSERT_TRUE(file.create(name, 44100, 500)) << file.error();
    ASSERT_TRUE(file.write(samples.data(), 500)) << file.error();
    ASSERT_TRUE(file.commit()) << file.error();
    WavLayout layout{};
    const std::vector<uint8_t> expected = writeWav(samples, 500, render::riffSizeLimit, layout).bytes;
    EXPECT_EQ(fileBytes(name), expected);
    // A replaced target would leave the old x bytes under this name.
    EXPECT_EQ(fileBytes(twin), expected);
    EXPECT_EQ(folder.entries(), 2u);
}

TEST(SoundFile, AFolderThatIsNotThereIsAnErrorThatNamesTheFile) {
    TempFolder folder;
    const std::string name = folder.file("missing") + "/song.wav";
    render::SoundFile file;
    EXPECT_FALSE(file.create(name, 44100, 100));
    // Finding the text at position 0 means the message starts with it. What follows the colon is
    // the reason, which is left open.
    EXPECT_EQ(file.error().rfind("cannot write " + name + ": ", 0), 0u) << file.error();
    // The missing folder was not created on the way either.
    EXPECT_EQ(folder.entries(), 0u);
}

#ifdef _WIN32
// Windows has no libsndfile: FLAC is refused before anything is written.
TEST(SoundFile, FlacIsRefusedOnWindows) {
    TempFolder folder;
    const std::string name = folder.file("song.flac");
    render::SoundFile file;
    EXPECT_FALSE(file.create(name, 44100, 100));
    // Compared whole, since here the reason is the program's own fixed text.
    EXPECT_EQ(file.error(), "cannot write " + name + ": FLAC is not available on Windows; write a .wav");
    EXPECT_EQ(folder.entries(), 0u);
}
#endif

}  // namespace

#endif  // TRACKER_RENDERER
