// What the DSP plug-in hands back, on its way to the playback ring, which
// takes it in whole buffers and in order. A plug-in returns how many frames
// of its block it wrote: the count it was given, none or fewer while it
// fills a look-ahead, or more (up to the block's room of two buffers) when
// it gives back what it held.
//
// The whole buffers of a block are taken from the block itself, nothing
// copied; less than a buffer left at its end is kept here and completed
// by the first frames of the next. So without a plug-in, with Bypass, or
// through a plug-in that returns the count it was given, each block is one
// buffer, nothing is ever kept, and the relay is the one it was before the
// plug-in's count was honoured.
//
// The room for what is kept is taken at Begin (at Start): nothing allocates
// while relaying.
#pragma once

#include <atomic>
#include <vector>

class PluginOutput {
 public:
  // A new ring of buffers of `bufferFrames` frames of `frameBytes` each,
  // whose capture blocks hold `blockFrames`; nothing kept.
  void Begin(int bufferFrames, int blockFrames, int frameBytes);
  // A relay the user started: the counts start again (a restart keeps them).
  void ResetCounts();

  // The plug-in worked on `block` in place and returned `returnedFrames`.
  // A count below zero or past the block's room is taken as the buffer's
  // own, and counted.
  void TakeProcessed(const char* block, int returnedFrames);
  // A block that did not pass through the plug-in (none in use, or
  // Bypass). What is kept of the plug-in's output is less than a buffer:
  // it is left out, and counted, so that the block plays whole, at a
  // buffer boundary, as it does without a plug-in.
  void TakeUnprocessed(const char* block);

  // The next whole buffer of what was taken, or null once less than a
  // buffer is left, which is then kept for the next block. Valid until the
  // next call; every buffer is taken before the next block is.
  const char* NextBuffer();

  int KeptFrames() const;
  int CountsOutOfRange() const { return countsOutOfRange; }
  int RemaindersLeftOut() const { return remaindersLeftOut; }

 private:
  void Take(const char* block, int bytes);

  int bufferFrames = 0;
  int roomFrames = 0;  // of the plug-in's block
  int frameBytes = 0;
  int bufferBytes = 0;
  std::vector<char> kept;  // one buffer's room
  int keptBytes = 0;
  const char* taken = nullptr;  // what is left of the block taken last
  int takenBytes = 0;
  std::atomic<int> countsOutOfRange{0};
  std::atomic<int> remaindersLeftOut{0};
};
