#include "text/text_links.h"

namespace hv {

TextLinks g_textLinks;

}  // namespace hv
