#include <gtest/gtest.h>

#include "ImpulseResponses/ImpulseResponseFiles.h"
#include "PresetStoreFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What may sit in the user's folders: pipes, links to devices, sparse files that claim gigabytes,
// links to huge trees, names that are not text. Nothing of it may block, exhaust memory or hold up
// the message thread; what is listed loads by its listed name, and what cannot load is not listed.
namespace
{
// Each maker puts one entry named after the file name (with its extension) into the folder.
struct Entry
{
    const char* name;
    std::function<bool (const std::string& path)> make;
};

bool makeFifo (const std::string& path) { return ::mkfifo (path.c_str(), 0600) == 0; }
bool linkTo (const char* target, const std::string& path) { return ::symlink (target, path.c_str()) == 0; }

bool makeSparse (const std::string& path)
{
    const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const auto ok = fd >= 0 && ::ftruncate (fd, (off_t) 10 * 1024 * 1024 * 1024) == 0;
    if (fd >= 0)
        ::close (fd);
    return ok;
}

const Entry unreadable[] = {
    { "a pipe", makeFifo },
    { "a link to /dev/zero", [] (const std::string& p) { return linkTo ("/dev/zero", p); } },
    { "a link to /dev/urandom", [] (const std::string& p) { return linkTo ("/dev/urandom", p); } },
    { "a sparse file of 10 GB", makeSparse },
};

std::string pathIn (const juce::File& folder, const std::string& fileName)
{
    return folder.getFullPathName().toStdString() + "/" + fileName;
}

juce::MemoryBlock silentWav()
{
    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), 48000.0, 1, 16, {}, 0));
        juce::AudioBuffer<float> samples (1, 64);
        samples.clear();
        samples.setSample (0, 0, 0.5f);
        writer->writeFromAudioSampleBuffer (samples, 0, 64);
    }
    return bytes;
}

void writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (bytes.getData(), bytes.getSize());
}

class HostileFolders : public PresetStoreFixture
{
protected:
    juce::File irFolder() const { return PresetStore::getImpulseResponseFolder(); }
};
}

TEST_F (HostileFolders, PipesDevicesAndSparseFilesAreNeitherListedNorRead)
{
    for (const auto& entry : unreadable)
    {
        SCOPED_TRACE (entry.name);
        irFolder().deleteRecursively();
        presetsFolder().deleteRecursively();
        PresetStore::ensureFolders();
        ASSERT_TRUE (entry.make (pathIn (irFolder(), "odd.wav")));
        ASSERT_TRUE (entry.make (pathIn (presetsFolder(), "odd.keltopreset")));

        EXPECT_TRUE (ImpulseResponseFiles::list (irFolder(), {}).names.isEmpty());
        EXPECT_FALSE (ImpulseResponseFiles::isLoadable (irFolder().getChildFile ("odd.wav")));
        EXPECT_TRUE (userPresetNames().isEmpty());
        // Each of these blocked in open for ever or ran out of memory.
        EXPECT_FALSE (load ("odd"));
    }
}

TEST_F (HostileFolders, ATreeTooBigIsListedPartlyAndSaysSo)
{
    const auto wav = silentWav();
    for (int i = 0; i < 30; ++i)
        writeFile (irFolder().getChildFile ("many/ir" + juce::String (i) + ".wav"), wav);
    auto deep = irFolder();
    for (int level = 0; level < 12; ++level)
        deep = deep.getChildFile ("d" + juce::String (level));
    writeFile (deep.getChildFile ("deep.wav"), wav);

    const auto all = ImpulseResponseFiles::list (irFolder(), { 16, 1000, 60000.0 });
    EXPECT_TRUE (all.complete);
    EXPECT_EQ (all.names.size(), 31);

    const struct
    {
        const char* name;
        ImpulseResponseFiles::Bounds bounds;
        int listed;
    } cases[] = {
        { "deeper than allowed", { 8, 1000, 60000.0 }, 30 },
        { "more entries than allowed", { 16, 20, 60000.0 }, -1 },
        { "out of time", { 16, 1000, 0.0 }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto listing = ImpulseResponseFiles::list (irFolder(), c.bounds);
        EXPECT_FALSE (listing.complete);
        if (c.listed >= 0)
        {
            EXPECT_EQ (listing.names.size(), c.listed);
        }
        EXPECT_LT (listing.names.size(), 31);
    }

    // A link to a system tree of a hundred thousand entries made every call from the page take
    // seconds: the walk stops at its bounds.
    irFolder().deleteRecursively();
    PresetStore::ensureFolders();
    ASSERT_TRUE (linkTo ("/usr", pathIn (irFolder(), "usr")));
    EXPECT_FALSE (ImpulseResponseFiles::list (irFolder(), {}).complete);
}

TEST_F (HostileFolders, OddNamesAreListedOnlyWhenTheyLoadByThatName)
{
    const auto wav = silentWav();
    const auto write = [&wav] (const std::string& path) {
        const auto fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const auto ok = fd >= 0 && ::write (fd, wav.getData(), wav.getSize()) == (ssize_t) wav.getSize();
        if (fd >= 0)
            ::close (fd);
        return ok;
    };
    for (const auto* name : { "~tilde.wav", "bad\xff.wav", "back\\slash.wav", "plain.wav" })
        ASSERT_TRUE (write (pathIn (irFolder(), name))) << name;
    for (const auto* name : { "bad\xff.keltopreset", "plain.keltopreset" })
        ASSERT_TRUE (write (pathIn (presetsFolder(), name))) << name;

    const auto listing = ImpulseResponseFiles::list (irFolder(), {});
    EXPECT_EQ (listing.names.joinIntoString ("|"), "back\\slash.wav|plain.wav|~tilde.wav");
    for (const auto& name : listing.names)
    {
        SCOPED_TRACE (name);
        const auto file = ImpulseResponseFiles::resolve (irFolder(), name);
        EXPECT_EQ (file.getParentDirectory(), irFolder());
        EXPECT_TRUE (ImpulseResponseFiles::isLoadable (file));
    }
    EXPECT_EQ (ImpulseResponseFiles::resolve (irFolder(), "../x.wav"), juce::File());
    EXPECT_EQ (ImpulseResponseFiles::resolve (irFolder(), "/etc/x.wav"), juce::File());

    // A name that is not valid UTF-8 was listed changed ("bad\xff.ke") and never loaded.
    EXPECT_EQ (userPresetNames().joinIntoString ("|"), "plain");
}
