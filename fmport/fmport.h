#pragma once
// The FM chip library: an OPL2 with nine melodic channels. Bound at load time.
#ifdef __cplusplus
extern "C" {
#endif

int oplinit(void);
// Writes the low 8 bits of value to chip register reg (0x00..0xFF).
// Safe to call from several threads at once.
int oplout(int reg, int value);

#ifdef __cplusplus
}
#endif
