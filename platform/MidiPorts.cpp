// Counting the ALSA sequencer's ports as PortMidi lists them.
#include "platform/MidiPorts.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";

snd_seq_t* Sequencer(void* handle) { return static_cast<snd_seq_t*>(handle); }

}  // namespace

MidiPortCounter::~MidiPortCounter() {
  if (sequencer_ != nullptr) snd_seq_close(Sequencer(sequencer_));
}

int MidiPortCounter::Count() {
  if (sequencer_ == nullptr) {
    // Without the device ALSA would print its own complaint at every try.
    if (::access(kSequencerDevice, R_OK | W_OK) != 0) return -1;
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return -1;
    sequencer_ = sequencer;
  }
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  int count = 0;
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(Sequencer(sequencer_), client) == 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == SND_SEQ_CLIENT_SYSTEM) continue;  // the timer and announcement ports
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(Sequencer(sequencer_), port) == 0) {
      const unsigned caps = snd_seq_port_info_get_capability(port);
      if ((caps & SND_SEQ_PORT_CAP_SUBS_READ) != 0) ++count;
      if ((caps & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0) ++count;
    }
  }
  return count;
}

}  // namespace Platform
