#include "archive/SevenZipLoader.h"

#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipLibrary.h"

bool loadSevenZip() {
  try {
    sevenZipLibrary = loadSevenZipLibrary();
    return true;
  } catch (const SevenZipError&) {
    sevenZipLibrary.reset();
    return false;
  }
}

void unloadSevenZip() { sevenZipLibrary.reset(); }
