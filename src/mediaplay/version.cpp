// The media player library's build identity lives with the deinterlacer's
// version call; this unit keeps the library non-empty until then.
namespace mediaplay {
int LibraryPresent()
{
    return 1;
}
} // namespace mediaplay
