// The messages of the notification center: small constant value carriers shared by envelopes.
//
// Design note
// - A message is built once by the broadcaster, handed to an AEnvelope (which owns it from then on)
//   and never changed again; listeners on any thread read it through the envelope.
// - Kinds are not unique (an ATrackParamMessage has the kind of an AFloatMessage): receivers test the
//   class, not the kind.
// - Messages that carry storage types (files, file systems) live with the storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

class ACancelableTask;

enum AMessageKind : std::uint32_t {
  kMessageKindEmpty = 1,  // what an empty envelope reports
  kMessageKindFlarnMode = 2,
  kMessageKindString = 3,
  kMessageKindError = 4,
  kMessageKindInt = 5,
  kMessageKindFloat = 6,
  kMessageKindFile = 7,
  kMessageKindFilesystem = 8,
  kMessageKindRect = 10,
  kMessageKindTask = 11,
};

class AMessage {
 public:
  explicit AMessage(std::uint32_t kind) : kind_(kind) {}
  virtual ~AMessage() = default;
  AMessage(const AMessage&) = default;
  AMessage& operator=(const AMessage&) = default;

  // A readable description; numbers in the standard stream's default form.
  virtual std::string ToString() const = 0;
  std::uint32_t GetKind() const { return kind_; }

 private:
  std::uint32_t kind_;
};

// The skin ("Flarn mode") chosen from a pack.
class AFlarnModeMessage : public AMessage {
 public:
  AFlarnModeMessage() : AMessage(kMessageKindFlarnMode) {}
  AFlarnModeMessage(std::string pack, std::string mode);
  void GetPackAndMode(std::string& pack, std::string& mode) const;
  std::string ToString() const override;

 private:
  std::string pack_;
  std::string mode_;
};

class AStringMessage : public AMessage {
 public:
  AStringMessage() : AStringMessage(kMessageKindString, "No message.") {}
  explicit AStringMessage(std::string text) : AStringMessage(kMessageKindString, std::move(text)) {}
  const std::string& GetText() const { return text_; }
  std::string ToString() const override { return text_; }

 protected:
  AStringMessage(std::uint32_t kind, std::string text) : AMessage(kind), text_(std::move(text)) {}

 private:
  std::string text_;
};

class AErrorMessage : public AStringMessage {
 public:
  AErrorMessage() : AStringMessage(kMessageKindError, "Unknown error.") {}
  explicit AErrorMessage(std::string text) : AStringMessage(kMessageKindError, std::move(text)) {}
  std::string ToString() const override { return "Error: " + GetText(); }
};

class AIntMessage : public AMessage {
 public:
  AIntMessage() : AIntMessage(0) {}
  explicit AIntMessage(int value) : AMessage(kMessageKindInt), value_(value) {}
  int GetValue() const { return value_; }
  std::string ToString() const override;

 private:
  int value_;
};

class AFloatMessage : public AMessage {
 public:
  AFloatMessage() : AFloatMessage(0.0f) {}
  explicit AFloatMessage(float value) : AMessage(kMessageKindFloat), value_(value) {}
  float GetValue() const { return value_; }
  std::string ToString() const override;

 private:
  float value_;
};

// A float message whose storage comes from the payload pool: the song position and the MIDI clock
// tempo that the clock follower sends from the 1 ms timer thread. Receivers see an AFloatMessage.
class APooledFloatMessage final : public AFloatMessage {
 public:
  using AFloatMessage::AFloatMessage;

  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;
};

// A change of one mixer parameter of one pattern track.
class ATrackParamMessage : public AMessage {
 public:
  ATrackParamMessage(int parameterId, int track, float value)
      : AMessage(kMessageKindFloat), parameterId_(parameterId), track_(track), value_(value) {}
  int GetParameterId() const { return parameterId_; }
  int GetTrack() const { return track_; }
  float GetValue() const { return value_; }
  std::string ToString() const override;

 private:
  int parameterId_;
  int track_;
  float value_;
};

// An LCD rectangle as the sender gives it.
class ARectMessage : public AMessage {
 public:
  ARectMessage() : ARectMessage(0, 0, 0, 0) {}
  ARectMessage(int x, int y, int width, int height)
      : AMessage(kMessageKindRect), x_(x), y_(y), width_(width), height_(height) {}
  int GetX() const { return x_; }
  int GetY() const { return y_; }
  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }
  std::string ToString() const override;

 private:
  int x_;
  int y_;
  int width_;
  int height_;
};

// A background task that finished; the task is not owned by the message.
class ATaskMessage : public AMessage {
 public:
  ATaskMessage() : ATaskMessage(nullptr) {}
  explicit ATaskMessage(ACancelableTask* task) : AMessage(kMessageKindTask), task_(task) {}
  ACancelableTask* GetTask() const { return task_; }
  std::string ToString() const override { return std::string(); }

 private:
  ACancelableTask* task_;
};
