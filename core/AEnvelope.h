// The shared handle that carries one constant message to every listener of a broadcast.
//
// Copies share the message; the message is deleted with the last envelope (the count is atomic), so
// envelopes may be copied and dropped on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/AMessage.h"
#include "core/ATamboroException.h"

class AEnvelope {
 public:
  AEnvelope() = default;
  // Takes ownership of a newly allocated message.
  explicit AEnvelope(AMessage* message) : message_(message) {}
  // Shares a message whose owner chose how its count is allocated (the audio thread uses a pool).
  explicit AEnvelope(std::shared_ptr<const AMessage> message) : message_(std::move(message)) {}
  AEnvelope(const AEnvelope&) = default;
  AEnvelope& operator=(const AEnvelope&) = default;
  AEnvelope(AEnvelope&&) noexcept = default;
  AEnvelope& operator=(AEnvelope&&) noexcept = default;
  virtual ~AEnvelope() = default;

  // The message's kind; 1 for an empty envelope.
  std::uint32_t GetMessageKind() const { return message_ ? message_->GetKind() : kMessageKindEmpty; }
  const AMessage* GetMessage() const { return message_.get(); }
  bool IsEmpty() const { return message_ == nullptr; }

  // The message as the class the receiver expects; throws when the envelope holds another (or none).
  template <class T>
  const T& GetMessageAs() const {
    if (const T* m = dynamic_cast<const T*>(message_.get())) return *m;
    throw AImplementationException("Envelope did not contain requested type.");
  }

  // The non-throwing test: copies the message out when it has the requested class.
  template <class T>
  bool CopyMessageAs(T& out) const {
    const T* m = dynamic_cast<const T*>(message_.get());
    if (m == nullptr) return false;
    out = *m;
    return true;
  }

 private:
  std::shared_ptr<const AMessage> message_;
};
