// Test support for the device link: a recording progress hook, a decoder
// of recorded port traffic into the link's cycles, and a recording port that
// serves blocks as a player would.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "devicelink/crio.h"
#include "platform/recording_port.h"
#include "platform/test_support.h"

/// Calls of the progress hook since the last clear (LinkTest records them).
extern std::vector<std::pair<int, int>> g_refresh_calls;

/// One decoded piece of traffic: a select cycle, a value cycle, a burst byte or a lone write.
struct Cycle {
  enum Kind { SELECT, VALUE, BURST, RAW } kind;
  int reg;  // register offset of a RAW write
  uint8_t value;
};

/// The writes of `port` as cycles.
std::vector<Cycle> decode_cycles(const RecordingPort &port);

/// A page command seen on the port: its command code and page number.
struct PageCommand {
  uint8_t cmd;
  unsigned page;
};
/// The erase (0x60), program (0x80) and read (0x00) commands in the traffic, in order.
std::vector<PageCommand> page_commands(const RecordingPort &port);

/// The 528-byte bursts (page data and end record) written, in order.
std::vector<std::vector<uint8_t>> bursts(const RecordingPort &port);

/// The status value that carries byte `b` in the first (`high` false) or second nibble sample.
uint8_t nibble_status(uint8_t b, bool high);

/// Makes `port` answer block reads (IODELAY_1 = IODELAY_2 = 0) with `blocks` in
/// turn, always ready; block contents are 32768 bytes each, the last repeats.
void serve_blocks(RecordingPort &port, std::vector<std::vector<uint8_t>> blocks);
/// The same for directory stores, each a block write of `write_reads` status
/// reads (answered ready) and its read back: the k-th store reads back
/// `blocks[k]`, the last repeating.
void serve_stores(RecordingPort &port, std::vector<std::vector<uint8_t>> blocks, long write_reads);

/// The state every link test starts from: headless console, fake clock, a
/// recording port at 0x378, a link set to it, delays 0, the progress hook
/// recording into g_refresh_calls.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest();
  ~LinkTest();
  ScopedHeadless screen;
  ScopedFakeClock clock;
  DetachedBus bus;
  RecordingPort port{0x378};
  CRio *rio;
};
