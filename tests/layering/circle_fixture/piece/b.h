/*
 * Declares b(); only the source files tie the two pieces together.
 */
#pragma once
void b();
