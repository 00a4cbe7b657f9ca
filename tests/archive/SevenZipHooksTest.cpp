// The extraction hooks of the 7-Zip layer: output paths chosen per item,
// raw data of tested items as events 0/1/2, tests of chosen items.
#include <gtest/gtest.h>

#include <map>

#include "SevenZipTestFixtures.h"
#include "archive/sevenzip/CCallbackOutStream.h"
#include "archive/sevenzip/SevenZipReader.h"

namespace fs = std::filesystem;
using namespace testing_support;
using sevenzip_test::flipByte;
using sevenzip_test::runSevenZip;

namespace {

// One event as the raw-data hook saw it; data events carry their bytes.
struct Event {
  int event;
  std::string data;
};

class SevenZipHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sevenzip_test::loadLibrary()) << "7z.so cannot be loaded";
    // Item order in the archive: empty.txt, a.bin, b.txt (7-Zip sorts by
    // extension then name for a solid archive; read the order back).
    writeFile(dir / "a.bin", patternBytes(200000, 1));
    writeFile(dir / "b.txt", patternBytes(5000, 2));
    writeFile(dir / "empty.txt", "");
    runSevenZip("a -ms=on solid.7z a.bin b.txt empty.txt", dir.path());
    runSevenZip("a -ms=off -mx0 stored.7z a.bin b.txt", dir.path());
  }

  // The index of the item of that path.
  static std::uint32_t indexOf(const SevenZipReader& reader, const std::string& path) {
    for (const auto& item : reader.items())
      if (item.path == path) return item.index;
    ADD_FAILURE() << "no item " << path;
    return 0;
  }


  TempDir dir;
};

std::vector<int> kinds(const std::vector<Event>& events) {
  std::vector<int> out;
  for (const auto& e : events) out.push_back(e.event);
  return out;
}

TEST_F(SevenZipHooksTest, TestRunGivesStartDataEndPerItemWithTheItemsBytes) {
  SevenZipReader reader(dir / "stored.7z");
  std::vector<Event> events;
  reader.setRawDataCallback([&](int event, const std::uint8_t* data, std::uint32_t size) {
    if (event == 1 && !events.empty() && events.back().event == 1)
      events.back().data.append(reinterpret_cast<const char*>(data), size);
    else
      events.push_back({event, event == 1 ? std::string(reinterpret_cast<const char*>(data), size) : ""});
  });
  reader.testItems({indexOf(reader, "b.txt")});
  ASSERT_EQ(kinds(events), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(events[1].data, patternBytes(5000, 2));
}

TEST_F(SevenZipHooksTest, EmptyItemGivesStartThenEnd) {
  SevenZipReader reader(dir / "solid.7z");
  std::vector<int> events;
  reader.setRawDataCallback([&](int event, const std::uint8_t*, std::uint32_t) { events.push_back(event); });
  reader.testItems({indexOf(reader, "empty.txt")});
  EXPECT_EQ(events, (std::vector<int>{0, 2}));
}

TEST_F(SevenZipHooksTest, ItemsDecodedOnTheWayInSkipModeGiveOnlyTheEndEvent) {
  SevenZipReader reader(dir / "solid.7z");
  const std::uint32_t last = reader.itemsCount() - 1;
  std::vector<int> events;
  reader.setRawDataCallback([&](int event, const std::uint8_t*, std::uint32_t) {
    if (events.empty() || events.back() != 1 || event != 1) events.push_back(event);
  });
  reader.testItems({last});
  // Every item before the last one in the solid block is skipped: 2 only.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front(), 2);
  EXPECT_EQ(std::vector<int>(events.end() - 3, events.end()), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(std::count(events.begin(), events.end(), 0), 1);
}

TEST_F(SevenZipHooksTest, DamagedItemGivesEndThenRaisesTheStoredError) {
  // Stored data: flipping a byte of a's data leaves the headers readable.
  flipByte(dir / "stored.7z", 32 + 1000);
  SevenZipReader reader(dir / "stored.7z");
  std::vector<int> events;
  reader.setRawDataCallback([&](int event, const std::uint8_t*, std::uint32_t) {
    if (events.empty() || events.back() != 1 || event != 1) events.push_back(event);
  });
  try {
    reader.testItems({indexOf(reader, "a.bin")});
    FAIL() << "the damaged item passed its test";
  } catch (const SevenZipError& error) {
    EXPECT_STREQ(error.what(), "CRC Failed");
  }
  EXPECT_EQ(events, (std::vector<int>{0, 1, 2}));
}

TEST_F(SevenZipHooksTest, EmptyListTestsEveryItem) {
  SevenZipReader reader(dir / "solid.7z");
  int starts = 0;
  reader.setRawDataCallback([&](int event, const std::uint8_t*, std::uint32_t) { starts += event == 0; });
  reader.testItems({});
  EXPECT_EQ(starts, 3);
}

TEST_F(SevenZipHooksTest, WithoutRawDataHookATestHandsOutNoStreamAndSucceeds) {
  SevenZipReader reader(dir / "solid.7z");
  EXPECT_NO_THROW(reader.testItems({}));
}

TEST_F(SevenZipHooksTest, ExtractionWithRawDataHookWritesNothingButEndsEveryItem) {
  SevenZipReader reader(dir / "stored.7z");
  std::vector<int> events;
  reader.setRawDataCallback([&](int event, const std::uint8_t*, std::uint32_t) { events.push_back(event); });
  const fs::path out = dir / "out";
  reader.extract({0, 1}, out);
  EXPECT_EQ(events, (std::vector<int>{2, 2}));
  EXPECT_FALSE(fs::exists(out / "a.bin"));
  EXPECT_FALSE(fs::exists(out / "b.txt"));
}

TEST_F(SevenZipHooksTest, WithoutRenameHookItemsGoBelowTheOutputFolder) {
  SevenZipReader reader(dir / "stored.7z");
  reader.extract({0, 1}, dir / "out");
  EXPECT_EQ(readFile(dir / "out" / "a.bin"), patternBytes(200000, 1));
  EXPECT_EQ(readFile(dir / "out" / "b.txt"), patternBytes(5000, 2));
}

TEST_F(SevenZipHooksTest, RenameHookReturningTheDefaultPathChangesNothing) {
  SevenZipReader reader(dir / "stored.7z");
  std::vector<fs::path> seen;
  reader.setRenameCallback([&](std::uint32_t, const fs::path& computed) {
    seen.push_back(computed);
    return computed;
  });
  reader.extract({1}, dir / "out");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], dir / "out" / "b.txt");
  EXPECT_EQ(readFile(dir / "out" / "b.txt"), patternBytes(5000, 2));
}

TEST_F(SevenZipHooksTest, RenameHookChoosesEveryOutputPathAndTheSameItemTwice) {
  SevenZipReader reader(dir / "solid.7z");
  const std::uint32_t b = indexOf(reader, "b.txt");
  std::vector<fs::path> targets{dir / "x" / "first", dir / "y" / "z" / "second"};
  std::size_t next = 0;
  reader.setRenameCallback([&](std::uint32_t index, const fs::path&) {
    EXPECT_EQ(index, b);
    return targets.at(next++);
  });
  reader.extract({b, b}, dir / "out");
  EXPECT_EQ(readFile(targets[0]), patternBytes(5000, 2));
  EXPECT_EQ(readFile(targets[1]), patternBytes(5000, 2));
  EXPECT_FALSE(fs::exists(dir / "out"));
}

TEST_F(SevenZipHooksTest, EmptyRenameResultFailsToOpenTheOutputFile) {
  SevenZipReader reader(dir / "stored.7z");
  reader.setRenameCallback([](std::uint32_t, const fs::path&) { return fs::path(); });
  try {
    reader.extract({1}, dir / "out");
    FAIL() << "extraction to an empty path succeeded";
  } catch (const SevenZipError& error) {
    EXPECT_STREQ(error.what(), "Failed to open the output file");
  }
}

TEST_F(SevenZipHooksTest, ItemPathLeavingTheOutputFolderIsRefused) {
  const fs::path inner = dir / "inner";
  fs::create_directories(inner);
  writeFile(dir / "evil.txt", "evil");
  // -spf keeps the relative path with its "..".
  runSevenZip("a -spf ../evil.7z ../evil.txt", inner);
  SevenZipReader reader(dir / "evil.7z");
  ASSERT_EQ(reader.item(0).path, "../evil.txt");
  const fs::path out = dir / "deep" / "out";
  EXPECT_THROW(reader.extract({0}, out), SevenZipError);
  EXPECT_FALSE(fs::exists(dir / "deep" / "evil.txt"));
  // Given a destination by the caller it is written there.
  reader.setRenameCallback([&](std::uint32_t, const fs::path&) { return dir / "chosen.txt"; });
  reader.extract({0}, out);
  EXPECT_EQ(readFile(dir / "chosen.txt"), "evil");
}

TEST_F(SevenZipHooksTest, ExistingOutputFileIsReplacedAndALinkIsNotFollowed) {
  writeFile(dir / "victim", "keep me");
  fs::create_directories(dir / "out");
  fs::create_symlink(dir / "victim", dir / "out" / "b.txt");
  SevenZipReader reader(dir / "stored.7z");
  reader.extract({1}, dir / "out");
  EXPECT_FALSE(fs::is_symlink(dir / "out" / "b.txt"));
  EXPECT_EQ(readFile(dir / "out" / "b.txt"), patternBytes(5000, 2));
  EXPECT_EQ(readFile(dir / "victim"), "keep me");
}

TEST_F(SevenZipHooksTest, DamagedItemLeavesNoOutputFile) {
  flipByte(dir / "stored.7z", 32 + 1000);
  SevenZipReader reader(dir / "stored.7z");
  const std::uint32_t a = indexOf(reader, "a.bin");
  EXPECT_THROW(reader.extract({a}, dir / "out"), SevenZipError);
  EXPECT_FALSE(fs::exists(dir / "out" / "a.bin"));
}

TEST_F(SevenZipHooksTest, RefusedIndicesAndEmptyListsNameTheProblem) {
  SevenZipReader reader(dir / "stored.7z");
  try {
    reader.extract({}, dir / "out");
    FAIL();
  } catch (const SevenZipError& error) {
    EXPECT_STREQ(error.what(), "Cannot extract items");
  }
  try {
    reader.extract({7}, dir / "out");
    FAIL();
  } catch (const SevenZipError& error) {
    EXPECT_STREQ(error.what(), "Cannot extract item at the index 7");
  }
  EXPECT_THROW(reader.testItems({7}), SevenZipError);
}

TEST(CCallbackOutStreamTest, AnswersOnlyIUnknownAndTakesEveryByte) {
  std::string received;
  sevenzip::ComPtr<CCallbackOutStream> stream(new CCallbackOutStream(
      [&](int event, const std::uint8_t* data, std::uint32_t size) {
        EXPECT_EQ(event, 1);
        received.append(reinterpret_cast<const char*>(data), size);
      }));
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(sevenzip::IID_ISequentialOutStream, &out), sevenzip::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(stream->QueryInterface(sevenzip::IID_IOutStream, &out), sevenzip::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(stream->QueryInterface(sevenzip::IID_IUnknown, &out), sevenzip::S_OK);
  EXPECT_EQ(out, static_cast<sevenzip::IUnknown*>(stream.get()));
  EXPECT_EQ(static_cast<sevenzip::IUnknown*>(out)->Release(), 1u);
  std::uint32_t processed = 0;
  EXPECT_EQ(stream->Write("abc", 3, &processed), sevenzip::S_OK);
  EXPECT_EQ(processed, 3u);
  EXPECT_EQ(received, "abc");
}

}  // namespace
