/*
 * Runs the cache on real files below a temporary directory, which the fixture puts in place
 * through XDG_CACHE_HOME. The usual path is id_of for a source's identity, store for a full begin,
 * write and commit, then convcache_lookup, with names() showing what is left in the directory. The
 * environment and the bound belong to the whole process, so SetUp sets both and TearDown puts them
 * back. Damage, leftovers and age are made by hand: files are rewritten, planted or given old
 * times between the calls.
 */
#include "audio/convcache.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/test_support.h"

namespace {

// XDG_CACHE_HOME in a temporary directory, and a small source file.
class CacheTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string was;
  // Tells a variable that was unset from one set to nothing, so TearDown can restore either.
  bool had = false;
  void SetUp() override {
    if (const char *p = getenv("XDG_CACHE_HOME")) {
      had = true;
      was = p;
    }
    setenv("XDG_CACHE_HOME", dir.host("cache").c_str(), 1);
    convcache_set_limit(1ull << 30);
    // Longer than two ends of 65536 bytes, so head and tail do not overlap and the middle 68928
    // bytes are not hashed.
    dir.put("src/a.flac", std::string(200000, 'a'));
  }
  void TearDown() override {
    if (had)
      setenv("XDG_CACHE_HOME", was.c_str(), 1);
    else
      unsetenv("XDG_CACHE_HOME");
    convcache_set_limit(1ull << 30);
  }
  SourceId id_of(const char *rel) {
    SourceId id;
    char why[256];
    // EXPECT and not ASSERT, as ASSERT can only be used in a function that returns void.
    EXPECT_TRUE(source_identity(dir.host(rel).c_str(), &id, why, sizeof why)) << why;
    return id;
  }
  // Writes an entry of `bytes` for `id`; its path.
  std::string store(const SourceId &id, int kbps, const std::string &bytes) {
    CacheWriter w;
    char why[256];
    EXPECT_TRUE(convcache_begin(id, kbps, &w, why, sizeof why)) << why;
    EXPECT_TRUE(
        convcache_write(&w, reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()));
    std::string path;
    EXPECT_TRUE(convcache_commit(&w, &path, why, sizeof why)) << why;
    return path;
  }
  // Temporary files are listed along with entries, while "." and ".." are not. The list is sorted,
  // since readdir promises no order, and a missing directory gives an empty one.
  std::vector<std::string> names() {
    std::vector<std::string> v;
    DIR *d = opendir(dir.host("cache/zuna").c_str());
    if (!d) return v;
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.' || strncmp(e->d_name, ".tmp", 4) == 0) v.push_back(e->d_name);
    closedir(d);
    std::sort(v.begin(), v.end());
    return v;
  }
};

TEST_F(CacheTest, AnEntryIsFoundAgainByItsSourceAndSettingsOnly) {
  SourceId id = id_of("src/a.flac");
  std::string p, q;
  int64_t size = -1;
  EXPECT_FALSE(convcache_lookup(id, 128, &p, &size));
  const std::string path = store(id, 128, "the mp3 bytes");
  // rfind from position 0 can only match at the start, so this checks the prefix.
  EXPECT_EQ(path.rfind(dir.host("cache/zuna/"), 0), 0u);
  ASSERT_TRUE(convcache_lookup(id, 128, &p, &size));
  EXPECT_EQ(p, path);
  EXPECT_EQ(size, 13);
  std::vector<uint8_t> b = file_bytes(p);
  // The file itself is 45 bytes long, the trailer included; only the first `size` are the MP3.
  EXPECT_EQ(std::string(b.begin(), b.begin() + size), "the mp3 bytes");
  EXPECT_FALSE(convcache_lookup(id, 160, &q, &size));  // other settings
  // The source changed: its end, its time, or it is another file.
  std::string src(200000, 'a');
  // The last byte lies in the hashed tail, 134464 to 199999, so ends_hash changes while the size
  // stays.
  src[199999] = 'b';
  dir.put("src/a.flac", src);
  SourceId changed = id_of("src/a.flac");
  // The old time is put back, so that the newer one is not what makes the lookup miss.
  changed.mtime_ns = id.mtime_ns;
  EXPECT_FALSE(convcache_lookup(changed, 128, &q, &size));
  SourceId touched = id;
  touched.mtime_ns += 1;
  EXPECT_FALSE(convcache_lookup(touched, 128, &q, &size));
  SourceId other = id;
  other.inode += 1;
  EXPECT_FALSE(convcache_lookup(other, 128, &q, &size));
  // The misses above neither removed the entry nor added one.
  EXPECT_EQ(names().size(), 1u);
}

TEST_F(CacheTest, ADamagedEntryIsNoticedAndRemoved) {
  SourceId id = id_of("src/a.flac");
  const std::string body(100000, 'm');
  for (int damage = 0; damage < 3; damage++) {
    SCOPED_TRACE(damage);
    // Stored anew each round, as the lookup of the round before removed it.
    const std::string path = store(id, 128, body);
    std::vector<uint8_t> b = file_bytes(path);
    // Length and trailer still fit, so only the hash over the bytes can tell.
    if (damage == 0) b[5000] ^= 1;                   // a flipped bit
    // The trailer is now looked for one byte too early, so its magic does not line up.
    if (damage == 1) b.resize(b.size() - 1);         // cut short
    // The trailer is found intact, but it says 100000 where the file's length leaves 100001.
    if (damage == 2) b.insert(b.begin() + 10, 'x');  // a byte too many
    FILE *fp = fopen(path.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), fp);
    fclose(fp);
    std::string p;
    int64_t size;
    EXPECT_FALSE(convcache_lookup(id, 128, &p, &size));
    EXPECT_TRUE(names().empty());
  }
}

TEST_F(CacheTest, NoTemporaryFileStaysOrCounts) {
  SourceId id = id_of("src/a.flac");
  CacheWriter w;
  char why[256];
  ASSERT_TRUE(convcache_begin(id, 128, &w, why, sizeof why)) << why;
  ASSERT_TRUE(convcache_write(&w, reinterpret_cast<const unsigned char *>("half"), 4));
  std::string p;
  int64_t size;
  EXPECT_FALSE(convcache_lookup(id, 128, &p, &size));  // being written: not there
  // The one name is the temporary file, which the lookup passed over because it asks only for the
  // final name.
  EXPECT_EQ(names().size(), 1u);
  convcache_abort(&w);
  EXPECT_TRUE(names().empty());
  // One that no conversion holds goes at the next trim, whatever process id
  // its name carries (this one's too: a killed process's id is reused); the
  // one being written stays.
  dir.put("cache/zuna/.tmp-999999999-1", "left");
  dir.put("cache/zuna/.tmp-" + std::to_string(getpid()) + "-77", "left under a reused id");
  ASSERT_TRUE(convcache_begin(id, 128, &w, why, sizeof why)) << why;
  const std::string mine = w.tmp.substr(w.tmp.rfind('/') + 1);
  convcache_trim();
  // Comparing the whole list shows both that the two planted files went and that the held one
  // stayed.
  EXPECT_EQ(names(), std::vector<std::string>{mine});
  convcache_abort(&w);
  EXPECT_TRUE(names().empty());
}

// A link planted under the next temporary's names is not followed: the
// entry takes a name of its own, the file linked to is left as it was.
TEST_F(CacheTest, ATemporaryIsCreatedAfreshNeverThroughALink) {
  SourceId id = id_of("src/a.flac");
  dir.put("victim", "precious");
  CacheWriter w;
  char why[256];
  ASSERT_TRUE(convcache_begin(id, 128, &w, why, sizeof why)) << why;
  const std::string used = w.tmp;
  // This first start serves only to learn the name in use, and so which serials come next.
  convcache_abort(&w);
  const size_t dash = used.rfind('-');
  // A name ending in -7 gives serial 7, so the links go to 8, 9 and 10, and store has to pass all
  // three before it finds a free name. The loop must stay well below the 100 tries of
  // convcache_begin.
  const unsigned long serial = std::stoul(used.substr(dash + 1));
  for (unsigned long k = 1; k <= 3; k++)
    ASSERT_EQ(0, symlink(dir.host("victim").c_str(),
                         (used.substr(0, dash + 1) + std::to_string(serial + k)).c_str()));
  const std::string path = store(id, 128, "fresh");
  const std::vector<uint8_t> victim = dir.get("victim");
  EXPECT_EQ("precious", std::string(victim.begin(), victim.end()));
  std::string p;
  int64_t size;
  ASSERT_TRUE(convcache_lookup(id, 128, &p, &size));
  EXPECT_EQ(path, p);
  EXPECT_EQ(5, size);
}

TEST_F(CacheTest, TheLeastRecentlyUsedGoFirstPastTheBound) {
  // Room for exactly three entries of 1000 bytes with their 32-byte trailers: 3096. A total equal
  // to the bound is still within it.
  convcache_set_limit(3 * (1000 + 32));
  std::vector<SourceId> ids;
  std::vector<std::string> paths;
  for (int i = 0; i < 3; i++) {
    std::string name = "src/" + std::to_string(i);
    dir.put(name, std::string(10, static_cast<char>('0' + i)));
    ids.push_back(id_of(name.c_str()));
    paths.push_back(store(ids[i], 128, std::string(1000, 'x')));
    // Times set far in the past and a second apart, so that the order does not hang on how fast
    // the test runs.
    struct timespec t[2] = {{1000 + i, 0}, {1000 + i, 0}};
    utimensat(AT_FDCWD, paths[i].c_str(), t, 0);
  }
  std::string p;
  int64_t size;
  ASSERT_TRUE(convcache_lookup(ids[0], 128, &p, &size));  // 0 used: now the newest
  dir.put("src/3", "3333");
  SourceId four = id_of("src/3");
  // Four entries make 4128, over 3096. By now the oldest is 1, at 1001 seconds, since the lookup
  // moved 0 to the present; removing it brings the total back to 3096 and the trim stops.
  store(four, 128, std::string(1000, 'y'));  // one over: 1, the oldest, goes
  EXPECT_TRUE(convcache_lookup(ids[0], 128, &p, &size));
  EXPECT_FALSE(convcache_lookup(ids[1], 128, &p, &size));
  EXPECT_TRUE(convcache_lookup(ids[2], 128, &p, &size));
  EXPECT_TRUE(convcache_lookup(four, 128, &p, &size));
}

TEST_F(CacheTest, TheDirectoryFollowsXdgCacheHomeElseHome) {
  std::string d;
  char why[256];
  ASSERT_TRUE(convcache_dir(&d, why, sizeof why)) << why;
  EXPECT_EQ(d, dir.host("cache/zuna"));
  const char *home = getenv("HOME");
  // Copied before setenv, which may make the pointer from getenv useless.
  const std::string was_home = home ? home : "";
  setenv("HOME", dir.host("home").c_str(), 1);
  // A path that is not absolute counts as none, so HOME decides.
  setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
  ASSERT_TRUE(convcache_dir(&d, why, sizeof why)) << why;
  EXPECT_EQ(d, dir.host("home/.cache/zuna"));
  unsetenv("XDG_CACHE_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(convcache_dir(&d, why, sizeof why));
  EXPECT_STREQ(why, "no place for converted files: neither HOME nor XDG_CACHE_HOME is set");
  // TearDown restores only XDG_CACHE_HOME, so HOME is put back here.
  setenv("HOME", was_home.c_str(), 1);
}

}  // namespace
