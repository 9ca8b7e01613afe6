/*
 * Defines a GFilterInputStream subclass over a Unix fd stream that passes reads through unchanged.
 * At end of stream (a 0-byte read) it reports G_IO_ERROR_PARTIAL_INPUT unless the shared
 * ResponseOutcome already says complete. Blocking reads, skips and non-blocking pollable reads all
 * go through checked_end. The outcome lives in a heap-held shared_ptr that init allocates,
 * response_stream_new fills and finalize deletes.
 */
#include "platform/gtk/response_stream.hpp"

#include <gio/gunixinputstream.h>

#include <new>
#include <utility>

namespace quillmere::gtk {
namespace {

struct ResponseStream {
  GFilterInputStream parent;
  // This is a pointer to a shared_ptr because GObject allocates the instance as plain C memory and
  // runs no C++ constructors.
  std::shared_ptr<ResponseOutcome>* outcome;
};

struct ResponseStreamClass {
  GFilterInputStreamClass parent;
};

GType response_stream_get_type();
void response_stream_pollable_init(GPollableInputStreamInterface* iface);
// Registers the type and adds the pollable-stream interface, which response_stream_pollable_init
// fills in.
G_DEFINE_TYPE_WITH_CODE(ResponseStream, response_stream, G_TYPE_FILTER_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, response_stream_pollable_init))

GInputStream* base_of(gpointer stream) { return g_filter_input_stream_get_base_stream(G_FILTER_INPUT_STREAM(stream)); }

// The end of the bytes is the end of the body only when the transfer said so.
gssize checked_end(gpointer stream, gssize n, GError** error) {
  // The state is read only when the base stream reports its end. A body counts as complete only if
  // the transfer stored `complete` before closing the pipe.
  if (n == 0 && (*reinterpret_cast<ResponseStream*>(stream)->outcome)->state.load() != ResponseOutcome::complete) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, "the response body was cut off");
    return -1;
  }
  return n;
}

gssize response_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                            GError** error) {
  return checked_end(stream, g_input_stream_read(base_of(stream), buffer, count, cancellable, error), error);
}

// Pollable, so the web view reads it from the main loop rather than parking a pool thread
// on every open response.
gboolean response_stream_is_readable(GPollableInputStream* stream) {
  return g_pollable_input_stream_is_readable(G_POLLABLE_INPUT_STREAM(base_of(stream)));
}

GSource* response_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
  // The base source is built without a cancellable. The wrapping pollable source carries this
  // stream and the caller's cancellable, so callbacks see the filter stream.
  GSource* base = g_pollable_input_stream_create_source(G_POLLABLE_INPUT_STREAM(base_of(stream)), nullptr);
  GSource* source = g_pollable_source_new_full(stream, base, cancellable);
  // The wrapping source keeps its own reference to the child source, so the local one is dropped.
  g_source_unref(base);
  return source;
}

gssize response_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count, GError** error) {
  const gssize n =
      g_pollable_input_stream_read_nonblocking(G_POLLABLE_INPUT_STREAM(base_of(stream)), buffer, count, nullptr, error);
  return checked_end(stream, n, error);
}

void response_stream_pollable_init(GPollableInputStreamInterface* iface) {
  iface->is_readable = response_stream_is_readable;
  iface->create_source = response_stream_create_source;
  iface->read_nonblocking = response_stream_read_nonblocking;
}

// Skipping reads too: the end must be checked either way.
gssize response_stream_skip(GInputStream* stream, gsize count, GCancellable* cancellable, GError** error) {
  char buffer[8192];
  // Skips at most 8192 bytes per call and returns how many were read. A shorter skip is allowed,
  // and the caller repeats it.
  return response_stream_read(stream, buffer, MIN(count, sizeof buffer), cancellable, error);
}

void response_stream_finalize(GObject* object) {
  // Deleting the holder drops this stream's share of the outcome before the parent finalizes.
  delete reinterpret_cast<ResponseStream*>(object)->outcome;
  G_OBJECT_CLASS(response_stream_parent_class)->finalize(object);
}

void response_stream_class_init(ResponseStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = response_stream_read;
  G_INPUT_STREAM_CLASS(klass)->skip = response_stream_skip;
  G_OBJECT_CLASS(klass)->finalize = response_stream_finalize;
}

// Runs inside g_object_new, before response_stream_new moves the real outcome in.
void response_stream_init(ResponseStream* self) { self->outcome = new std::shared_ptr<ResponseOutcome>(); }

}  // namespace

GInputStream* response_stream_new(int fd, std::shared_ptr<ResponseOutcome> outcome) {
  // TRUE makes the Unix stream close `fd`. close-base-stream then makes closing this stream close
  // the base as well.
  GInputStream* base = g_unix_input_stream_new(fd, TRUE);
  auto* stream = static_cast<ResponseStream*>(
      g_object_new(response_stream_get_type(), "base-stream", base, "close-base-stream", TRUE, nullptr));
  // The filter stream keeps its own reference to the base, so the creation reference is released.
  g_object_unref(base);
  *stream->outcome = std::move(outcome);
  return G_INPUT_STREAM(stream);
}

}  // namespace quillmere::gtk
