// The settings file as the program writes it from nothing, byte for byte.
#pragma once

#include <string>

inline const std::string defaultSettingsFile =
    "<?xml version=\"1.0\"?>\n"
    "<Settings>\n"
    "\t<Rebuilder>\n"
    "\t\t<TypeNames>\n"
    "\t\t\t<Bios>#bios</Bios>\n"
    "\t\t\t<Default>#default</Default>\n"
    "\t\t\t<Mechanical>#mechanical</Mechanical>\n"
    "\t\t\t<Device>#device</Device>\n"
    "\t\t\t<BiosSplit>#bios_</BiosSplit>\n"
    "\t\t</TypeNames>\n"
    "\t\t<TempFolder></TempFolder>\n"
    "\t</Rebuilder>\n"
    "</Settings>\n";
