/* Reads from inside Wine what X cannot tell, and prints it as one JSON
 * document on standard output:
 *
 *   winprobe windows TITLE   the top-level window titled TITLE and all its
 *                            descendants: class, text, style, window and
 *                            client rectangles, and the visible part of each
 *   winprobe version EXE     the version block of a program file
 *   winprobe icon EXE        the icon group MAINICON of a program file
 *   winprobe focus TITLE     the keyboard focus of the thread that owns the
 *                            top-level window titled TITLE: the focused
 *                            window and its ancestors up to the top level,
 *                            each with its handle, class, text and control id
 *
 * Window rectangles are on the screen; "rect" of a child is also given in its
 * parent's client coordinates ("inParent"). "visible" is the clip box of the
 * window's own device context, in its client coordinates: what the system
 * lets it draw after its ancestors have clipped it. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static void put(const char *text)
{
    fputs(text, stdout);
}

/* A JSON string from UTF-16 text. */
static void put_string(const WCHAR *text)
{
    char utf8[4096];
    const unsigned char *p;
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL))
        utf8[0] = 0;
    putchar('"');
    for (p = (const unsigned char *)utf8; *p; ++p) {
        if (*p == '"' || *p == '\\')
            printf("\\%c", *p);
        else if (*p < 0x20)
            printf("\\u%04x", *p);
        else
            putchar(*p);
    }
    putchar('"');
}

static void put_rect(const char *name, RECT r)
{
    printf("\"%s\": [%ld, %ld, %ld, %ld]", name, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

/* Up to 256 windows. */
struct children {
    HWND list[256];
    int count;
};

static void put_window(HWND window, int depth)
{
    WCHAR class_name[256] = L"", text[1024] = L"";
    RECT rect, client, visible;
    HDC dc;
    struct children all = {{0}, 0};
    int i, first = 1;
    HWND parent = GetAncestor(window, GA_PARENT);

    GetClassNameW(window, class_name, 256);
    InternalGetWindowText(window, text, 1024);
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    printf("{\"handle\": %lu, \"class\": ", (unsigned long)(ULONG_PTR)window);
    put_string(class_name);
    put(", \"text\": ");
    put_string(text);
    printf(", \"style\": %lu, \"exStyle\": %lu, \"visibleStyle\": %s, ",
           (unsigned long)GetWindowLongPtrW(window, GWL_STYLE), (unsigned long)GetWindowLongPtrW(window, GWL_EXSTYLE),
           IsWindowVisible(window) ? "true" : "false");
    put_rect("rect", rect);
    put(", ");
    put_rect("client", client);
    {
        POINT origin = {0, 0};
        ClientToScreen(window, &origin);
        printf(", \"clientOrigin\": [%ld, %ld]", origin.x, origin.y);
    }
    if (depth > 0 && parent) {
        RECT in_parent = rect;
        MapWindowPoints(HWND_DESKTOP, parent, (POINT *)&in_parent, 2);
        put(", ");
        put_rect("inParent", in_parent);
    }
    dc = GetDC(window);
    if (dc) {
        int kind = GetClipBox(dc, &visible);
        put(", ");
        if (kind == NULLREGION)
            SetRectEmpty(&visible);
        put_rect("visible", visible);
        ReleaseDC(window, dc);
    }
    put(", \"children\": [");
    /* Direct children, from the bottom of the stacking order to the top. */
    for (HWND child = GetWindow(window, GW_CHILD) ? GetWindow(GetWindow(window, GW_CHILD), GW_HWNDLAST) : NULL;
         child; child = GetWindow(child, GW_HWNDPREV)) {
        if (all.count < 256)
            all.list[all.count++] = child;
    }
    for (i = 0; i < all.count; ++i) {
        if (!first)
            put(", ");
        first = 0;
        put_window(all.list[i], depth + 1);
    }
    put("]}");
}

struct search {
    const WCHAR *title;
    HWND found;
};

static BOOL CALLBACK match_title(HWND window, LPARAM data)
{
    struct search *s = (struct search *)data;
    WCHAR text[1024];
    if (InternalGetWindowText(window, text, 1024) && wcscmp(text, s->title) == 0) {
        s->found = window;
        return FALSE;
    }
    return TRUE;
}

static HWND titled(const WCHAR *title)
{
    struct search s = {title, NULL};
    EnumWindows(match_title, (LPARAM)&s);
    if (!s.found)
        fputs("no window with that title\n", stderr);
    return s.found;
}

static int windows(const WCHAR *title)
{
    HWND found = titled(title);
    if (!found)
        return 2;
    put_window(found, 0);
    put("\n");
    return 0;
}

/* One window of the focus chain: who it is, not where. */
static void put_identity(HWND window)
{
    WCHAR class_name[256] = L"", text[1024] = L"";
    GetClassNameW(window, class_name, 256);
    InternalGetWindowText(window, text, 1024);
    printf("{\"handle\": %lu, \"class\": ", (unsigned long)(ULONG_PTR)window);
    put_string(class_name);
    put(", \"text\": ");
    put_string(text);
    printf(", \"id\": %ld}", (long)GetWindowLongPtrW(window, GWLP_ID));
}

static int focus(const WCHAR *title)
{
    HWND found = titled(title), window;
    GUITHREADINFO info;
    int first = 1;
    if (!found)
        return 2;
    memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(found, NULL), &info)) {
        fprintf(stderr, "no thread information (%lu)\n", GetLastError());
        return 2;
    }
    printf("{\"window\": %lu, \"active\": %lu, \"focus\": %lu, \"chain\": [", (unsigned long)(ULONG_PTR)found,
           (unsigned long)(ULONG_PTR)info.hwndActive, (unsigned long)(ULONG_PTR)info.hwndFocus);
    /* The focused window first, then each parent up to the top level. */
    for (window = info.hwndFocus; window; window = GetAncestor(window, GA_PARENT)) {
        if (window == GetDesktopWindow())
            break;
        if (!first)
            put(", ");
        first = 0;
        put_identity(window);
    }
    put("]}\n");
    return 0;
}

static const WCHAR *const kStringNames[] = {L"CompanyName",    L"FileDescription",  L"FileVersion",
                                            L"InternalName",   L"LegalCopyright",   L"LegalTrademarks",
                                            L"OriginalFilename", L"ProductName",    L"ProductVersion",
                                            L"Comments"};

static int version(const WCHAR *path)
{
    DWORD ignored, size = GetFileVersionInfoSizeW(path, &ignored);
    void *block, *value;
    UINT length;
    VS_FIXEDFILEINFO *fixed;
    WORD *translation;
    size_t i;

    if (!size) {
        fprintf(stderr, "no version block (%lu)\n", GetLastError());
        return 2;
    }
    block = malloc(size);
    if (!GetFileVersionInfoW(path, 0, size, block) || !VerQueryValueW(block, L"\\", &value, &length)) {
        fputs("unreadable version block\n", stderr);
        return 2;
    }
    fixed = value;
    printf("{\"signature\": %lu, \"fileVersion\": [%u, %u, %u, %u], \"productVersion\": [%u, %u, %u, %u], "
           "\"flagsMask\": %lu, \"flags\": %lu, \"os\": %lu, \"type\": %lu, \"subtype\": %lu, \"translations\": [",
           fixed->dwSignature, HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
           HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
           LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS),
           fixed->dwFileFlagsMask, fixed->dwFileFlags, fixed->dwFileOS, fixed->dwFileType, fixed->dwFileSubtype);
    if (VerQueryValueW(block, L"\\VarFileInfo\\Translation", &value, &length)) {
        translation = value;
        for (i = 0; i < length / 4; ++i)
            printf("%s[%u, %u]", i ? ", " : "", translation[2 * i], translation[2 * i + 1]);
    }
    put("], \"strings\": {");
    for (i = 0; i < sizeof kStringNames / sizeof *kStringNames; ++i) {
        WCHAR query[128];
        swprintf(query, 128, L"\\StringFileInfo\\080403A8\\%ls", kStringNames[i]);
        if (i)
            put(", ");
        put_string(kStringNames[i]);
        put(": ");
        if (VerQueryValueW(block, query, &value, &length))
            put_string(length ? (const WCHAR *)value : L"");
        else
            put("null");
    }
    put("}}\n");
    free(block);
    return 0;
}

#pragma pack(push, 2)
struct group_entry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct group_header {
    WORD reserved, type, count;
    struct group_entry entries[1];
};
#pragma pack(pop)

static int icon(const WCHAR *path)
{
    HMODULE module = LoadLibraryExW(path, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    HRSRC group;
    const struct group_header *header;
    int i;

    if (!module) {
        fprintf(stderr, "cannot load %lu\n", GetLastError());
        return 2;
    }
    group = FindResourceExW(module, (LPCWSTR)RT_GROUP_ICON, L"MAINICON", MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED));
    printf("{\"groupInLanguage2052\": %s, \"images\": [", group ? "true" : "false");
    if (!group)
        group = FindResourceW(module, L"MAINICON", (LPCWSTR)RT_GROUP_ICON);
    header = group ? LockResource(LoadResource(module, group)) : NULL;
    for (i = 0; header && i < header->count; ++i) {
        const struct group_entry *e = &header->entries[i];
        int size = e->width ? e->width : 256;
        HRSRC image = FindResourceW(module, MAKEINTRESOURCEW(e->id), (LPCWSTR)RT_ICON);
        const BITMAPINFOHEADER *dib = image ? LockResource(LoadResource(module, image)) : NULL;
        HICON loaded = LoadImageW(module, L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR);
        ICONINFO info;
        BITMAP colour = {0};
        if (loaded && GetIconInfo(loaded, &info)) {
            GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof colour, &colour);
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        printf("%s{\"width\": %d, \"height\": %d, \"bitCount\": %u, \"dibHeaderSize\": %lu, "
               "\"dibCompression\": %ld, \"loadedWidth\": %ld, \"loadedHeight\": %ld, \"loadedBits\": %u}",
               i ? ", " : "", size, e->height ? e->height : 256, e->bit_count,
               dib ? dib->biSize : 0, dib ? (long)dib->biCompression : -1L, colour.bmWidth, colour.bmHeight,
               colour.bmBitsPixel);
        if (loaded)
            DestroyIcon(loaded);
    }
    put("]}\n");
    return 0;
}

int wmain(int argc, WCHAR **argv)
{
    int result = 64;
    if (argc == 3 && wcscmp(argv[1], L"windows") == 0)
        result = windows(argv[2]);
    else if (argc == 3 && wcscmp(argv[1], L"version") == 0)
        result = version(argv[2]);
    else if (argc == 3 && wcscmp(argv[1], L"icon") == 0)
        result = icon(argv[2]);
    else if (argc == 3 && wcscmp(argv[1], L"focus") == 0)
        result = focus(argv[2]);
    else
        fputs("usage: winprobe windows TITLE | version EXE | icon EXE | focus TITLE\n", stderr);
    fflush(stdout);
    return result;
}
