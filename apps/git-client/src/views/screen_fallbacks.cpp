// Stand-ins for screen views that are not part of this build yet: each paints
// its area with the background and reacts to nothing.
#include "app/git_client_app.hpp"
#include "framework/paint.hpp"
#include "views/view_context.hpp"

namespace git_client {

}  // namespace git_client
