// The object the 7-Zip layer hands to IInArchive::Extract. In its
// file-writing form it opens the output file of every item it is asked for
// (after the rename hook), in its in-memory form (test runs) it stores
// nothing; both feed the raw-data hook when the handler has one. The first
// failure is kept as the callback's error. Used on one thread.
//
// Every output file is written under a temporary name beside its place
// (base/StagedFile.h) and renamed into place, replacing what was there, only
// once its item ended sound and the file is on disk; a failed item leaves
// nothing behind. Every item's bytes pass through a limit of its listed size:
// an item that gives more is damaged ("Data Error", code kOversizedItem) and
// the run ends there.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "archive/sevenzip/CCallbackOutStream.h"
#include "archive/sevenzip/LimitedOutStream.h"
#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipHandler.h"
#include "archive/sevenzip/SevenZipStreams.h"
#include "base/StagedFile.h"

class SevenZipExtractCallback final
    : public sevenzip::ComObject<SevenZipExtractCallback, sevenzip::IArchiveExtractCallback> {
 public:
  enum class Form { Files, Memory };

  // The archive is read for the paths, folder flags and sizes of items; it
  // and the handler must outlive the callback's use.
  SevenZipExtractCallback(sevenzip::IInArchive* archive, const SevenZipHandler& handler, Form form,
                          std::filesystem::path outputFolder);

  sevenzip::HRESULT QueryInterface(const sevenzip::GUID& iid, void** out) override;
  sevenzip::HRESULT SetTotal(std::uint64_t total) override;
  sevenzip::HRESULT SetCompleted(const std::uint64_t* completed) override;
  sevenzip::HRESULT GetStream(std::uint32_t index, sevenzip::ISequentialOutStream** stream,
                              std::int32_t askMode) override;
  sevenzip::HRESULT PrepareOperation(std::int32_t askMode) override;
  sevenzip::HRESULT SetOperationResult(std::int32_t result) override;

  // The first error stored by a stream request or an item result.
  const std::optional<SevenZipError>& error() const { return error_; }

 private:
  friend class sevenzip::ComObject<SevenZipExtractCallback, sevenzip::IArchiveExtractCallback>;
  ~SevenZipExtractCallback() = default;

  // Opens the output of an item in extract mode (file-writing form): the
  // stream of a file item's temporary file, nothing for a folder. Throws
  // SevenZipError.
  sevenzip::ComPtr<sevenzip::ISequentialOutStream> openOutput(std::uint32_t index);
  // Puts the finished output file in its place; false after storing an error.
  bool finishOutput();
  // The item's bytes through a limit of its listed size.
  sevenzip::ComPtr<sevenzip::ISequentialOutStream> limited(std::uint32_t index,
                                                           sevenzip::ComPtr<sevenzip::ISequentialOutStream> inner);
  void storeError(const SevenZipError& error);
  void releaseStream();

  sevenzip::IInArchive* archive_;
  const SevenZipHandler& handler_;
  Form form_;
  std::filesystem::path outputFolder_;
  std::optional<SevenZipError> error_;

  std::uint32_t index_ = 0;  // the item of the last stream request
  sevenzip::ComPtr<sevenzip::OutFileStream> fileStream_;
  std::unique_ptr<StagedFile> staged_;  // where fileStream_ writes, for its final path
  sevenzip::ComPtr<CCallbackOutStream> rawDataStream_;
  sevenzip::ComPtr<LimitedOutStream> limit_;  // of the current item
};

// Names of the operation results, as the layer's errors carry them.
const char* operationResultText(std::int32_t result);
