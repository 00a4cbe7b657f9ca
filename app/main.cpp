// Entry point: reads the command line, loads 7-Zip's library and the
// settings, parses the data file and hands a supported one over to the run.

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>
#include <pugixml.hpp>
#include <spdlog/spdlog.h>

#include "app/CommandLineOptions.h"
#include "app/ExitCode.h"
#include "app/RunHandOver.h"
#include "archive/SevenZipLoader.h"
#include "base/Settings.h"
#include "model/DatFileFactory.h"
#include "model/ListTextFilter.h"

namespace {

constexpr const char* description = "rebuilder 0.1.0 - a little tool to rebuild MAME machine sets";

// Why the data file could not be loaded: "No such file" when it is missing,
// the system's reason when it cannot be opened, else pugixml's description
// and the offset at which it stopped.
std::string parseFailure(const std::string& path, const pugi::xml_parse_result& result) {
  if (result.status == pugi::status_file_not_found) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return "No such file";
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return std::error_code(errno, std::generic_category()).message();
  }
  return std::string(result.description()) + " at offset " + std::to_string(result.offset);
}

// Whether the program runs under a sanitizer that checks for leaks or races
// at exit.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Ends the process after a run. The parse tree, the data model and the
// run's tables are millions of small allocations: freeing them one by one
// takes a good part of a second for a whole MAME list and does nothing that
// the end of the process does not. Everything the run wrote is closed by
// now; only the log and the standard streams are flushed. Under a sanitizer
// the caller tears everything down as usual, so that the leak check sees
// the whole run.
int endAfterRun(ExitCode exitCode) {
  if (kSanitized) return toInt(exitCode);
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(toInt(exitCode));
}

spdlog::level::level_enum logLevelFromText(const std::string& text) {
  if (text == "err") return spdlog::level::err;
  if (text == "warn") return spdlog::level::warn;
  if (text == "trace") return spdlog::level::trace;
  return spdlog::level::info;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Lower-casing of names and the console's text follow the locale; C.UTF-8
    // is always there when en_US.UTF-8 is not installed.
    if (std::setlocale(LC_ALL, "en_US.UTF-8") == nullptr) std::setlocale(LC_ALL, "C.UTF-8");
    // Without TZ the C library reads the time zone again, under a lock of its
    // own, at every time conversion, and the zip library converts times in
    // every archive it opens: the scan's threads would queue there. Naming
    // the default zone explicitly keeps the same zone and reads it once.
    setenv("TZ", ":/etc/localtime", 0);

    CommandLineOptions options;
    CLI::App app{description, ""};
    app.add_option("-x, --xml", options.xml,
                   "Your data basis xml file. Can be a MAME -listxml, -listsoftware or a MAME hash xml file.")
        ->required();
    app.add_option("-i, --input", options.input, "Your rebuilder input path.")->required();
    app.add_option("-o, --output", options.output, "Your rebuilder output path.")->required();
    app.add_option("-m, --mode", options.mode,
                   "Your prefered (merge) mode. Can be 'split' (default), 'full' or 'standalone'.")
        ->check(CLI::IsMember({"split", "full", "standalone"}));
    app.add_option("-l, --loglevel", options.logLevel,
                   "Your prefered loglevel. Can be 'info' (default), 'err', 'warn' or 'trace'.")
        ->check(CLI::IsMember({"err", "warn", "info", "trace"}));
    app.add_option("-p, --pattern", options.pattern,
                   "A pattern which is put between the rebuilder destination path and the setname.\n"
                   "You can also use the following placeholders: #BIOS#, #YEAR#, #SOFTLIST#, #MANUFACTURER#, "
                   "#TYPE#, #FIRSTCHAR#, #BIOSSPLIT#.");
    app.add_option("-c, --compress", options.compress,
                   "Your prefered compression type for the destination. Can be 'zip' (default), '7z' for "
                   "sevenZip compression, 'rezip' for always recompress zip files or 'none' for decompressed "
                   "files.")
        ->check(CLI::IsMember({"rezip", "zip", "7z", "none"}));
    app.add_option("-f, --filter", options.filter,
                   "Filter the rebuild to a sub set of machines in your input datfile specified by a regular "
                   "expression.");
    app.add_option("-s, --sha1", options.sha1,
                   "Enables sha1 hash check for 'input' matches (default), 'output' existance or 'both'.")
        ->check(CLI::IsMember({"none", "input", "output", "both"}));
    app.add_flag("-d, --delete", options.deleteSources,
                 "Delete rebuilt files in your source folder. This also includes empty subfolders.");
    app.add_flag("-r, --recursive", options.recursive, "Run through rebuilder source and all of its subfolders.");
    app.add_option("-u, --uselinks", options.useLinks,
                   "Generate links instead of copying files. Can be 'none' (default), 'hard' or 'sym'")
        ->check(CLI::IsMember({"none", "hard", "sym"}));

    // Before the command line is read: without 7-Zip nothing can run, not
    // even the help.
    if (!loadSevenZip()) {
      spdlog::error("can't load 7z.so");
      return toInt(ExitCode::NoSevenZip);
    }

    try {
      app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
      unloadSevenZip();
      return app.exit(error);
    }

    spdlog::set_level(logLevelFromText(options.logLevel));

    auto settings = std::make_shared<Settings>();
    settings->load("settings.xml");
    settings->save("settings.xml");

    spdlog::info("loading: {}", options.xml);
    pugi::xml_document document;
    // A MAME list is parsed without the elements the model never reads.
    const pugi::xml_parse_result parsed = list_text_filter::loadDataFile(document, options.xml);
    if (parsed.status != pugi::status_ok) {
      spdlog::error("can't parse {}: {}", options.xml, parseFailure(options.xml, parsed));
      unloadSevenZip();
      return toInt(ExitCode::NotStarted);
    }

    if (!datFileTypeOf(document.document_element().name())) {
      spdlog::error("xml type not supported");
      unloadSevenZip();
      return toInt(ExitCode::NotStarted);
    }

    RunLeftovers leftovers;
    const ExitCode exitCode = runHandOver(options, document, settings, leftovers);
    unloadSevenZip();
    return endAfterRun(exitCode);
  } catch (const std::exception& error) {
    spdlog::error("{}", error.what());
  } catch (...) {
    spdlog::error("{}", "unexpected failure");
  }
  unloadSevenZip();
  return toInt(ExitCode::Failure);
}
