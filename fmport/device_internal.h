#pragma once
// The sound device the stream plays on.
namespace fmport::device {

// Resets the chip and starts the stream on the default device. Without a
// device returns false and writes go straight to the silent chip.
bool open();
// Stops the stream; later writes are dropped. Safe to call more than once.
void close();

}  // namespace fmport::device
