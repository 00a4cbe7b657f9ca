#include "app/RunHandOver.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include <spdlog/spdlog.h>

#include "app/ProgressCLI.h"
#include "base/TextHelpers.h"
#include "model/DatFileFactory.h"
#include "rebuilder/Rebuilder.h"

namespace {

// Hands the option texts to the rebuilder as run settings.
void applyOptions(Rebuilder& rebuilder, const CommandLineOptions& options) {
  if (options.mode == "full") {
    rebuilder.mergeMode = MergeMode::Full;
  } else if (options.mode == "standalone") {
    rebuilder.mergeMode = MergeMode::StandAlone;
  } else {
    rebuilder.mergeMode = MergeMode::Split;
  }
  rebuilder.deleteSources = options.deleteSources;
  rebuilder.setPattern(options.pattern);

  const std::string compress = toLower(options.compress);
  if (compress == "7z") {
    rebuilder.destinationType = ArchiveType::SevenZip;
  } else if (compress == "none") {
    rebuilder.destinationType = ArchiveType::None;
  } else if (compress == "rezip") {
    rebuilder.rezip = true;
    rebuilder.destinationType = ArchiveType::Zip;
  } else {
    rebuilder.destinationType = ArchiveType::Zip;
  }

  if (options.sha1 == "output") {
    rebuilder.sha1CheckMode = SHA1CheckMode::Output;
  } else if (options.sha1 == "both") {
    rebuilder.sha1CheckMode = SHA1CheckMode::Both;
  } else if (options.sha1 == "none") {
    rebuilder.sha1CheckMode = SHA1CheckMode::None;
  } else {
    rebuilder.sha1CheckMode = SHA1CheckMode::Input;
  }

  if (options.useLinks == "hard") {
    rebuilder.linkMode = LinkMode::Hard;
  } else if (options.useLinks == "sym") {
    rebuilder.linkMode = LinkMode::Symbolic;
  } else {
    rebuilder.linkMode = LinkMode::None;
  }

  rebuilder.filter = options.filter;
  if (spdlog::get_level() == spdlog::level::info) rebuilder.progressBar = std::make_shared<ProgressCLI>();
}

// Moves one of the run's tables to the leftovers, leaving it empty.
template <class Table>
void keep(RunLeftovers& leftovers, Table& table) {
  leftovers.push_back(std::make_shared<Table>(std::move(table)));
  table = Table{};
}

}  // namespace

ExitCode runHandOver(const CommandLineOptions& options, pugi::xml_document& document,
                     std::shared_ptr<Settings> settings, RunLeftovers& leftovers) {
  std::shared_ptr<DatFile> datFile = makeDatFile(document);
  datFile->load();
  leftovers.push_back(datFile);

  ExitCode exitCode = ExitCode::Success;
  {
    std::optional<Rebuilder> rebuilder;
    try {
      rebuilder.emplace(datFile, settings);
    } catch (const std::filesystem::filesystem_error& error) {
      spdlog::error("can't create a temporary folder in {}: {}", error.path1().string(), error.code().message());
      return ExitCode::NotStarted;
    }
    applyOptions(*rebuilder, options);
    // Without a valid filter no set can be chosen: nothing is scanned or
    // written.
    if (!rebuilder->checkFilter()) return ExitCode::Failure;
    if (!rebuilder->setFolders(options.input, options.output, options.recursive)) return ExitCode::NotStarted;
    try {
      if (!rebuilder->rebuild()) {
        exitCode = ExitCode::NotStarted;
      } else if (rebuilder->getWriteFailures() > 0) {
        exitCode = ExitCode::WriteFailures;
      }
    } catch (const std::exception& error) {
      // rebuild has cleaned up before the exception left it.
      spdlog::error("{}", error.what());
      exitCode = ExitCode::Failure;
    }
    // The views and what they hold, and the run's records and archives,
    // which the rebuilder would free with itself.
    keep(leftovers, rebuilder->WantedByCrc);
    keep(leftovers, rebuilder->WantedBySha1);
    keep(leftovers, rebuilder->DestinationFolders);
    keep(leftovers, rebuilder->run);
  }
  return exitCode;
}
