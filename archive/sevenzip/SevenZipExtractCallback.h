// The object the 7-Zip layer hands to IInArchive::Extract. In its
// file-writing form it opens the output file of every item it is asked for
// (after the rename hook), in its in-memory form (test runs) it stores
// nothing; both feed the raw-data hook when the handler has one. The first
// failure is kept as the callback's error. Used on one thread.
#pragma once

#include <filesystem>
#include <optional>

#include "archive/sevenzip/CCallbackOutStream.h"
#include "archive/sevenzip/SevenZipError.h"
#include "archive/sevenzip/SevenZipHandler.h"
#include "archive/sevenzip/SevenZipStreams.h"

class SevenZipExtractCallback final
    : public sevenzip::ComObject<SevenZipExtractCallback, sevenzip::IArchiveExtractCallback> {
 public:
  enum class Form { Files, Memory };

  // The archive is read for the paths and folder flags of items; it and the
  // handler must outlive the callback's use.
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
  // stream of a file item, nothing for a folder. Throws SevenZipError.
  sevenzip::ComPtr<sevenzip::ISequentialOutStream> openOutput(std::uint32_t index);
  void storeError(const SevenZipError& error);
  void releaseStream();

  sevenzip::IInArchive* archive_;
  const SevenZipHandler& handler_;
  Form form_;
  std::filesystem::path outputFolder_;
  std::optional<SevenZipError> error_;

  std::uint32_t index_ = 0;  // the item of the last stream request
  sevenzip::ComPtr<sevenzip::OutFileStream> fileStream_;
  std::filesystem::path filePath_;  // where fileStream_ writes
  sevenzip::ComPtr<CCallbackOutStream> rawDataStream_;
};

// Names of the operation results, as the layer's errors carry them.
const char* operationResultText(std::int32_t result);
