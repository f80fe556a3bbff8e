// The process-wide publish and subscribe channel: listeners register for a message id, anyone broadcasts.
//
// Design note
// - Broadcast calls every listener registered for the id, in registration order, synchronously on the
//   broadcasting thread, with one shared envelope. The registry lock is never held while a listener
//   runs, so a listener may broadcast, register or unregister from HandleMessage.
// - A listener registered during a broadcast is not called by it. A listener that is removed (or
//   destroyed) is never called afterwards: removal waits until calls of that listener already under way
//   on other threads have returned (a listener removing itself from its own HandleMessage does not wait
//   for itself).
// - A listener reachable from other threads should unregister at the start of its own destructor: the
//   base destructor also unregisters, but by then the derived part is gone.
#pragma once

#include "core/AEnvelope.h"

struct ANotification {
  int messageId = 0;
  AEnvelope envelope;
};

class AListener {
 public:
  AListener() = default;
  AListener(const AListener&) = default;
  AListener& operator=(const AListener&) = default;
  // Removes this listener from every message id.
  virtual ~AListener();

  virtual void HandleMessage(const ANotification& notification) = 0;
};

class ANotificationCenter {
 public:
  // Registers the pair unless it is registered already.
  static void AddListener(int messageId, AListener* listener);
  // Removes the listener from that id and waits for its calls under way on other threads.
  static void RemoveListener(int messageId, AListener* listener);
  static void RemoveListenerEverywhere(AListener* listener);
  static bool IsListening(int messageId, const AListener* listener);

  static void Broadcast(int messageId, const AEnvelope& envelope);
  // An empty envelope.
  static void Broadcast(int messageId) { Broadcast(messageId, AEnvelope()); }
  // Takes ownership of a newly allocated message.
  static void Broadcast(int messageId, AMessage* message) { Broadcast(messageId, AEnvelope(message)); }
};
