// Asked by the rebuild engine between batches whether the run is to stop.
#pragma once

class CancelHandler {
 public:
  virtual ~CancelHandler() = default;
  virtual bool isCancelled() = 0;
};

// Never asks to stop.
class CancelHandlerNIL : public CancelHandler {
 public:
  bool isCancelled() override { return false; }
};
