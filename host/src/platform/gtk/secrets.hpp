#pragma once

#include "core/ipc.hpp"

namespace quillmere::gtk {

// get / set / delete of small secrets (the sign-in token) in the Secret Service.
// Asynchronous with a deadline: a frozen or prompting service answers an error instead.
void register_secret_store(IpcRouter& router);

}  // namespace quillmere::gtk
