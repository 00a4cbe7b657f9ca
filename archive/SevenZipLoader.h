// Loading 7-Zip's library for the whole process: the one entry point for the
// program's front end and the benchmarks, so that only the 7z archive class
// reaches into the library itself.
#pragma once

// Loads "7z.so" by its bare name, then /usr/lib/p7zip/7z.so, as the library
// every 7z archive uses. Returns false, with nothing loaded, when neither
// loads. Throws nothing.
bool loadSevenZip();

// Releases the library. Every archive opened through it must be gone.
void unloadSevenZip();
