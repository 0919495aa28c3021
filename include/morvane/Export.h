#pragma once
// Marks what the engine library exports: the classes and functions of these
// headers. The engine is compiled with hidden visibility, so everything else
// (its subsystems' own classes, the math helper, the foundation's glue) stays
// inside the library.
#define MORVANE_API __attribute__((visibility("default")))
