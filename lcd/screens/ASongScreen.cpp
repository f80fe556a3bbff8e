// What the two song pages share.
#include "lcd/screens/ASongScreen.h"

ASongScreen::ASongScreen() : AScreenHeaderMixin(GetScreenSize().width, this) {}

void ASongScreen::SelectSongName(int, bool) {}
