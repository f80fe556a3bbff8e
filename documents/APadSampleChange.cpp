/*
 * Gives the pad-sample-change message its text form and a nothrow heap copy.
 */
#include "documents/APadSampleChange.h"

#include <new>
#include <sstream>

std::string APadSampleChange::ToString() const {
  std::ostringstream out;
  // The pad index is left out of the text; only the file is streamed.
  out << "Pad sample change message = " << sample;
  return out.str();
}

// The copy carries the kind, pad and file; nothrow new yields null rather than throwing
// std::bad_alloc.
APadSampleChange* APadSampleChange::Clone() const { return new (std::nothrow) APadSampleChange(*this); }
