// Characters typed with Alt held: SDL's text input already reports them on X11 and Wayland.
#include "platform/window/Internal.h"

namespace win::detail {

void forwardSystemCharacters() {}

} // namespace win::detail
