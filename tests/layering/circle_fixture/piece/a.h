/*
 * Declares a() and includes nothing, so no header closes the circle.
 */
#pragma once
void a();
