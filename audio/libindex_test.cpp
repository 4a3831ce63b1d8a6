// The library index: what the probe and the tag reader learnt, found again
// by the next process while the file stands as it was, read again once it
// changed, and a damaged index file dropped and made again.
#include "audio/libindex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "audio/probe.h"
#include "audio/tags.h"
#include "audio/test_audio.h"
#include "platform/test_support.h"

namespace {

class LibraryIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    library_index_reset();
    library_index_enable(true);
  }
  void TearDown() override {
    library_index_enable(false);
    library_index_reset();
  }
  // What a new process finds: the index written, then read afresh.
  void next_process() {
    char why[256];
    ASSERT_EQ(1, library_index_save(why, sizeof why)) << why;
    library_index_reset();
  }
  SongFacts facts_of(const char *path) {
    std::string host;
    SongKey key;
    SongFacts f;
    EXPECT_EQ(1, library_find(path, &host, &key, &f)) << path;
    return f;
  }
  // A tagged song at c:/`name`, its audio `kbps`.
  void put_song(const std::string &name, int kbps, const char *title) {
    TestFrames f;
    f.kbps = kbps;
    drive_.put(name, test_mpeg_frames(f));
    ASSERT_EQ(1, test_tag_mp3(drive_.host(name),
                              {"Ann", title, "Live", 0, true, false, false, 7, "2/3"}));
  }
  const std::string index_ = "zuna/" + std::string(LIBRARY_INDEX_FILE);  // in the cache

  TempDrive drive_;
  TempDir cache_;
  ScopedCacheHome home_{cache_.root()};
};

TEST_F(LibraryIndexTest, WhatWasLearntIsFoundByTheNextProcessUntilTheFileChanges) {
  put_song("a.mp3", 128, "Intro");
  put_song("b.mp3", 320, "Outro");
  AudioProbe a, b;
  AudioTags ta;
  ASSERT_EQ(1, audio_probe_file("c:/a.mp3", &a)) << a.reason;
  ASSERT_EQ(1, audio_read_tags("c:/a.mp3", &ta));
  ASSERT_EQ(1, audio_probe_file("c:/b.mp3", &b)) << b.reason;
  EXPECT_EQ(0, audio_probe_file("c:/missing.mp3", &b));
  EXPECT_EQ(1, audio_probe_file("c:/b.mp3", &b));
  next_process();

  SongFacts fa = facts_of("c:/a.mp3"), fb = facts_of("c:/b.mp3");
  ASSERT_EQ(FACT_PROBE | FACT_TAGS, fa.has);
  ASSERT_EQ(FACT_PROBE, fb.has);  // its tags were never asked for
  const AudioProbe &k = fa.probe;
  EXPECT_EQ(a.format, k.format);
  EXPECT_EQ(a.verdict, k.verdict);
  EXPECT_EQ(a.rate, k.rate);
  EXPECT_EQ(a.channels, k.channels);
  EXPECT_EQ(a.kbps, k.kbps);
  EXPECT_EQ(a.ms, k.ms);
  EXPECT_EQ(a.frames, k.frames);
  EXPECT_EQ(a.size, k.size);
  EXPECT_EQ(a.audio_start, k.audio_start);
  EXPECT_EQ(a.audio_end, k.audio_end);
  EXPECT_EQ(a.first_header, k.first_header);
  EXPECT_STREQ("Ann", fa.tags.artist);
  EXPECT_STREQ("Intro", fa.tags.title);
  EXPECT_STREQ("Live", fa.tags.album);
  EXPECT_EQ(7, fa.tags.track);
  EXPECT_EQ(2, fa.tags.disc);
  EXPECT_EQ(ta.ms, fa.tags.ms);
  EXPECT_EQ(1, fa.tagged);
  EXPECT_STREQ(b.reason, fb.probe.reason);  // "320 kbit/s is above what the player plays"
  EXPECT_EQ(VERDICT_CONVERT, fb.probe.verdict);

  // Rewritten to the same size with its modification time put back: its
  // status changed all the same, so the file is read again.
  struct stat was;
  ASSERT_EQ(0, stat(drive_.host("a.mp3").c_str(), &was));
  put_song("a.mp3", 128, "Outro");
  const struct timespec times[2] = {was.st_atim, was.st_mtim};
  ASSERT_EQ(0, utimensat(AT_FDCWD, drive_.host("a.mp3").c_str(), times, 0));
  EXPECT_EQ(0u, facts_of("c:/a.mp3").has);
  ASSERT_EQ(1, audio_read_tags("c:/a.mp3", &ta));
  EXPECT_STREQ("Outro", ta.title);
  EXPECT_EQ(FACT_PROBE, facts_of("c:/b.mp3").has);
}

// What an upload leaves out of a stream (its gaps) and how a file not named
// as music is judged come from a warm index as from the file: the plan of a
// second command is the first's to the byte.
TEST_F(LibraryIndexTest, AProbeFromTheIndexIsTheProbeOfTheFile) {
  TestFrames t;
  const std::string stream = test_mpeg_frames(t);
  drive_.put("gaps.mp3", stream + std::string(300, '\0') + stream + std::string(40, 'x') + stream);
  drive_.put("song.dat", stream);
  const char *paths[] = {"c:/gaps.mp3", "c:/song.dat"};
  AudioProbe cold[2], warm[2];
  for (int i = 0; i < 2; i++) ASSERT_EQ(1, audio_probe_file(paths[i], &cold[i])) << paths[i];
  ASSERT_EQ(2, cold[0].gaps);
  ASSERT_EQ(1, cold[1].begins_as_audio);
  next_process();
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(paths[i]);
    ASSERT_EQ(FACT_PROBE, facts_of(paths[i]).has);
    ASSERT_EQ(1, audio_probe_file(paths[i], &warm[i]));
    EXPECT_EQ(cold[i].begins_as_audio, warm[i].begins_as_audio);
    EXPECT_EQ(cold[i].changes, warm[i].changes);
    ASSERT_EQ(cold[i].gaps, warm[i].gaps);
    for (int k = 0; k < cold[i].gaps; k++) {
      EXPECT_EQ(cold[i].gap_at[k], warm[i].gap_at[k]);
      EXPECT_EQ(cold[i].gap_len[k], warm[i].gap_len[k]);
    }
  }
}

// A song's place in its album is kept with the other facts: the numbers
// from the index are those read from its tags (an ID3v2 tag's, else
// TagLib's), and a song rewritten since is read again.
TEST_F(LibraryIndexTest, AlbumNumbersAreKeptAndReadAgainOnceTheSongChanged) {
  put_song("a.mp3", 128, "Intro");                      // ID3v2: track 7, disc 2
  drive_.put("b.mp3", test_mpeg_frames(TestFrames{}));  // ID3v1 alone, read by TagLib: track 4
  ASSERT_EQ(1, test_tag_mp3(drive_.host("b.mp3"),
                            {"Ann", "Outro", "Live", 0, false, true, false, 4, ""}));
  drive_.put("c.mp3", test_mpeg_frames(TestFrames{}));  // no tags
  const struct {
    const char *path;
    int track, disc;
  } songs[] = {{"c:/a.mp3", 7, 2}, {"c:/b.mp3", 4, 0}, {"c:/c.mp3", 0, 0}};
  for (int round = 0; round < 2; round++) {
    for (const auto &s : songs) {
      SCOPED_TRACE(std::string(s.path) + (round ? " from the index" : " from the file"));
      int track = -1, disc = -1;
      audio_album_numbers(s.path, &track, &disc);
      EXPECT_EQ(s.track, track);
      EXPECT_EQ(s.disc, disc);
      if (round) {
        EXPECT_TRUE(facts_of(s.path).has & FACT_NUMBERS);
      }
    }
    next_process();
  }
  // b.mp3's tags, read on the way, stay kept beside its numbers.
  EXPECT_TRUE(facts_of("c:/b.mp3").has & FACT_TAGS);

  struct stat was;
  ASSERT_EQ(0, stat(drive_.host("a.mp3").c_str(), &was));
  TestFrames f;
  drive_.put("a.mp3", test_mpeg_frames(f));
  ASSERT_EQ(1, test_tag_mp3(drive_.host("a.mp3"),
                            {"Ann", "Intro", "Live", 0, true, false, false, 9, "1/3"}));
  int track = 0, disc = 0;
  audio_album_numbers("c:/a.mp3", &track, &disc);
  EXPECT_EQ(9, track);
  EXPECT_EQ(1, disc);
}

// However the file was damaged, it is dropped without harm, and the next
// write makes it whole again.
TEST_F(LibraryIndexTest, ADamagedIndexIsDroppedAndMadeAgain) {
  put_song("a.mp3", 128, "Intro");
  AudioProbe p;
  ASSERT_EQ(1, audio_probe_file("c:/a.mp3", &p));
  next_process();
  std::vector<uint8_t> v = cache_.get(index_);
  const std::string whole(v.begin(), v.end());
  ASSERT_GT(whole.size(), 40u);
  // The FNV-1a 64 sum the file ends in, for damage it does not catch.
  auto sealed = [](std::string body) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : body) h = (h ^ c) * 1099511628211ull;
    for (int i = 0; i < 8; i++) body.push_back(static_cast<char>(h >> (8 * i)));
    return body;
  };
  const std::string magic = whole.substr(0, 8);
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x40;
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut in half", whole.substr(0, whole.size() / 2)},
      {"a byte flipped", flipped},
      {"another magic", "ZUNAIDX\x09" + whole.substr(8)},
      {"a record longer than the file", sealed(magic + "\xff\xff\xff\x0f")},
      {"a path longer than its record", sealed(magic + "\x05\xff\xff\xff\xff\x0f")},
      {"a field that does not read",
       sealed(magic + std::string("\x0a\x01x\0\0\0\0\0\x01\x01\xff", 11))},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    cache_.put(index_, c.bytes);
    library_index_reset();
    EXPECT_EQ(0u, facts_of("c:/a.mp3").has);
    ASSERT_EQ(1, audio_probe_file("c:/a.mp3", &p));
    next_process();
    EXPECT_EQ(FACT_PROBE, facts_of("c:/a.mp3").has);
  }
}

// The tags of an entry an older program wrote, without the rate, channels
// and format name that came later, are read again from the file.
TEST_F(LibraryIndexTest, TagsKeptWithoutTheirLaterFiguresAreReadAgain) {
  put_song("a.mp3", 128, "Intro");
  std::string host;
  SongKey key;
  SongFacts none;
  ASSERT_EQ(1, library_find("c:/a.mp3", &host, &key, &none));
  auto varint = [](uint64_t v) {
    std::string b;
    for (; v >= 0x80; v >>= 7) b.push_back(static_cast<char>((v & 0x7F) | 0x80));
    return b + static_cast<char>(v);
  };
  auto zigzag = [&](int64_t v) {
    return varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63));
  };
  auto text = [&](const std::string &t) { return varint(t.size()) + t; };
  // Tagged; artist, title, album; track, disc, year, ms, kbps.
  const std::string tags = varint(1) + text("Ann") + text("Old") + text("Live") + zigzag(7) +
                           zigzag(2) + zigzag(0) + zigzag(1000) + zigzag(128);
  // The entry's other facts stay: its loudness (in thousandths of a dB;
  // frames, rate, true peak).
  const std::string loudness =
      zigzag(-16000) + zigzag(-1000) + zigzag(44100) + zigzag(44100) + zigzag(1);
  const std::string record = text(host) + varint(key.size) + zigzag(key.mtime_ns) +
                             zigzag(key.ctime_ns) + varint(key.dev) + varint(key.ino) + varint(2) +
                             varint(tags.size()) + tags + varint(3) + varint(loudness.size()) +
                             loudness;
  std::string file = std::string("ZUNAIDX\x01", 8) + varint(record.size()) + record;
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : file) h = (h ^ c) * 1099511628211ull;
  for (int i = 0; i < 8; i++) file.push_back(static_cast<char>(h >> (8 * i)));
  cache_.put(index_, file);
  library_index_reset();
  EXPECT_EQ(FACT_LOUDNESS, facts_of("c:/a.mp3").has);
  AudioTags t;
  ASSERT_EQ(1, audio_read_tags("c:/a.mp3", &t));
  EXPECT_STREQ("Intro", t.title);
  EXPECT_EQ(44100, t.rate);
  EXPECT_EQ(2, t.channels);
  next_process();
  SongFacts f = facts_of("c:/a.mp3");
  EXPECT_EQ(FACT_TAGS | FACT_LOUDNESS, f.has);
  EXPECT_EQ(44100, f.tags.rate);
  EXPECT_EQ(2, f.tags.channels);
}

TEST_F(LibraryIndexTest, OffItKeepsNothing) {
  library_index_enable(false);
  put_song("a.mp3", 128, "Intro");
  AudioProbe p;
  ASSERT_EQ(1, audio_probe_file("c:/a.mp3", &p));
  std::string host;
  SongKey key;
  SongFacts f;
  EXPECT_EQ(0, library_find("c:/a.mp3", &host, &key, &f));
  char why[256];
  EXPECT_EQ(1, library_index_save(why, sizeof why));
  EXPECT_FALSE(cache_.exists(index_));
}

}  // namespace
