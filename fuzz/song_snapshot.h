#pragma once
// The song snapshot for the fuzzers, built without coverage so that copying
// and comparing some 70,000 values stays cheap and adds no false leads.
#include <cstdint>
#include <vector>

namespace fuzzsnapshot {

// Remembers the song as it is now.
void take();
// Aborts with `what` when the song differs from what take() saw.
void expectUnchanged(const char* what);
// Aborts unless every song value is in its range (notes 0..12, octaves 0..7, ...).
void expectValuesInRange();

}  // namespace fuzzsnapshot
