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
 *   winprobe manifest EXE    the program's manifest as the system reads it
 *                            into an activation context: the run level it
 *                            asks for, the Windows versions it names, its
 *                            DPI settings, and whether the Button class comes
 *                            from common controls 6 in that context
 *   winprobe limited CMDLINE runs CMDLINE as the same user without the
 *                            administrators' rights (that group only denies)
 *                            and waits for it and everything it starts: the
 *                            program file of each process started, its exit
 *                            code, and how many still ran after a minute
 *   winprobe signature EXE [CERT]
 *                            the program file's Authenticode signature: the
 *                            size of its security directory, the type of its
 *                            first certificate entry, and what WinVerifyTrust
 *                            says of it (an HRESULT, 0 when trusted); CERT (a
 *                            DER file) is first added to the user's trusted
 *                            root certificates
 *
 * Window rectangles are on the screen; "rect" of a child is also given in its
 * parent's client coordinates ("inParent"). "visible" is the clip box of the
 * window's own device context, in its client coordinates: what the system
 * lets it draw after its ancestors have clipped it. */
#define _WIN32_WINNT 0x0601
#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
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

/* The answer to CompatibilityInformationInActivationContext as current
 * Windows (and Wine) give it: each element also carries the manifest's
 * maxversiontested, which mingw-w64's declaration of it lacks. */
struct compatibility_element {
    GUID id;
    DWORD type;
    ULONGLONG max_version_tested;
};
struct compatibility_information {
    DWORD count;
    struct compatibility_element elements[1];
};

/* One setting of the manifest's windowsSettings in the namespace of that
 * Windows version's settings (NULL: those of Windows Vista), or null. */
static void put_setting(HANDLE context, const WCHAR *space, const WCHAR *name)
{
    WCHAR value[256];
    SIZE_T written = 0;
    if (QueryActCtxSettingsW(0, context, space, name, value, 256, &written) && written)
        put_string(value);
    else
        put("null");
}

static int manifest(const WCHAR *path)
{
    ACTCTXW request;
    HANDLE context;
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level;
    struct compatibility_information *compatibility;
    ACTCTX_SECTION_KEYED_DATA button;
    SIZE_T size = 0;
    ULONG_PTR cookie;
    BOOL redirected = FALSE;
    DWORD i;

    memset(&request, 0, sizeof request);
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = path;
    request.lpResourceName = MAKEINTRESOURCEW(1); /* the manifest a program starts with */
    context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "no manifest to activate (%lu)\n", GetLastError());
        return 2;
    }
    memset(&level, 0, sizeof level);
    if (!QueryActCtxW(0, context, NULL, RunlevelInformationInActivationContext, &level, sizeof level, NULL)) {
        fprintf(stderr, "no run level (%lu)\n", GetLastError());
        return 2;
    }
    printf("{\"runLevel\": %d, \"uiAccess\": %s, \"supportedOS\": [", (int)level.RunLevel,
           level.UiAccess ? "true" : "false");
    QueryActCtxW(0, context, NULL, CompatibilityInformationInActivationContext, NULL, 0, &size);
    compatibility = size ? malloc(size) : NULL;
    if (compatibility &&
        QueryActCtxW(0, context, NULL, CompatibilityInformationInActivationContext, compatibility, size, NULL)) {
        int first = 1;
        for (i = 0; i < compatibility->count; ++i) {
            WCHAR id[64];
            if (compatibility->elements[i].type != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
                continue;
            StringFromGUID2(&compatibility->elements[i].id, id, 64);
            if (!first)
                put(", ");
            first = 0;
            put_string(id);
        }
    }
    free(compatibility);
    put("], \"dpiAware\": ");
    put_setting(context, NULL, L"dpiAware");
    put(", \"dpiAwareness\": ");
    put_setting(context, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness");
    if (ActivateActCtx(context, &cookie)) {
        memset(&button, 0, sizeof button);
        button.cbSize = sizeof button;
        redirected = FindActCtxSectionStringW(0, NULL, ACTIVATION_CONTEXT_SECTION_WINDOW_CLASS_REDIRECTION, L"Button",
                                              &button);
        DeactivateActCtx(0, cookie);
    }
    printf(", \"commonControls6\": %s}\n", redirected ? "true" : "false");
    ReleaseActCtx(context);
    return 0;
}

/* The command line, run with a token whose administrators group only denies
 * access, as a standard user's (or a UAC-limited administrator's) would; in
 * a job, whose messages name each process started in it. */
static int limited(const WCHAR *command_line)
{
    SID_IDENTIFIER_AUTHORITY nt = {SECURITY_NT_AUTHORITY};
    SID_AND_ATTRIBUTES administrators = {NULL, 0};
    HANDLE own, restricted, job, port;
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    WCHAR line[32768];
    DWORD code = 0, message;
    ULONG_PTR key;
    LPOVERLAPPED data;
    int first = 1;

    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators.Sid) ||
        !OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own) ||
        !CreateRestrictedToken(own, 0, 1, &administrators, 0, NULL, 0, NULL, &restricted)) {
        fprintf(stderr, "no restricted token (%lu)\n", GetLastError());
        return 2;
    }
    /* The session's desktop process starts with its first window; started
     * from inside the job, it would be counted and never end. */
    GetDesktopWindow();
    job = CreateJobObjectW(NULL, NULL);
    port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    association.CompletionKey = job;
    association.CompletionPort = port;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    lstrcpynW(line, command_line, 32768);
    if (!job || !port ||
        !SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association) ||
        !CreateProcessAsUserW(restricted, NULL, line, NULL, NULL, FALSE, CREATE_SUSPENDED, NULL, NULL, &startup,
                              &process)) {
        fprintf(stderr, "cannot start (%lu)\n", GetLastError());
        return 2;
    }
    AssignProcessToJobObject(job, process.hProcess);
    ResumeThread(process.hThread);
    /* Each program as it starts; one that ends before it can tell (a helper
     * of Wine's that fails at once) is "?". Waits a minute at most for the
     * last process of the job to end. */
    put("{\"started\": [");
    while (GetQueuedCompletionStatus(port, &message, &key, &data, 60000) &&
           message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
        if (message == JOB_OBJECT_MSG_NEW_PROCESS) {
            WCHAR image[MAX_PATH] = L"?";
            BOOL named = FALSE;
            int tries;
            /* A process just created has no program file to tell yet. */
            for (tries = 0; tries < 100 && !named; ++tries) {
                HANDLE started = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, (DWORD)(ULONG_PTR)data);
                DWORD length = MAX_PATH;
                if (started) {
                    named = QueryFullProcessImageNameW(started, 0, image, &length);
                    CloseHandle(started);
                }
                if (!named)
                    Sleep(2);
            }
            if (!named)
                lstrcpyW(image, L"?");
            if (!first)
                put(", ");
            first = 0;
            put_string(image);
        }
    }
    GetExitCodeProcess(process.hProcess, &code);
    memset(&accounting, 0, sizeof accounting);
    QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, NULL);
    printf("], \"exitCode\": %lu, \"stillRunning\": %lu}\n", code, accounting.ActiveProcesses);
    return 0;
}

static int trust_root(const WCHAR *path)
{
    BYTE der[16384];
    DWORD size = 0;
    HCERTSTORE store;
    BOOL added;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    ReadFile(file, der, sizeof der, &size, NULL);
    CloseHandle(file);
    store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store)
        return 0;
    added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der, size, CERT_STORE_ADD_REPLACE_EXISTING,
                                             NULL);
    CertCloseStore(store, 0);
    return added;
}

static int signature(const WCHAR *path, const WCHAR *root)
{
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_info = {sizeof file_info, path, NULL, NULL};
    WINTRUST_DATA data;
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    IMAGE_DATA_DIRECTORY security = {0, 0};
    WIN_CERTIFICATE entry = {0, 0, 0};
    DWORD got = 0;
    LONG trust;
    HANDLE file;
    if (root && !trust_root(root))
        return 2;
    /* The security directory by the file's own headers (PE32 or PE32+). */
    file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    if (ReadFile(file, &dos, sizeof dos, &got, NULL) && got == sizeof dos &&
        SetFilePointer(file, dos.e_lfanew, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ReadFile(file, &nt, sizeof nt, &got, NULL) && got == sizeof nt) {
        if (nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            IMAGE_NT_HEADERS64 nt64;
            SetFilePointer(file, dos.e_lfanew, NULL, FILE_BEGIN);
            if (ReadFile(file, &nt64, sizeof nt64, &got, NULL) && got == sizeof nt64)
                security = nt64.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
        } else {
            security = nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY];
        }
    }
    /* The directory's address is a file offset, not a virtual address. */
    if (security.Size && SetFilePointer(file, security.VirtualAddress, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER)
        ReadFile(file, &entry, sizeof entry, &got, NULL);
    CloseHandle(file);

    memset(&data, 0, sizeof data);
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file_info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    trust = WinVerifyTrust(NULL, &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(NULL, &action, &data);
    printf("{\"securityDirectorySize\": %lu, \"certificateType\": %u, \"trust\": %ld}\n",
           (unsigned long)security.Size, (unsigned)entry.wCertificateType, (long)trust);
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
    else if (argc == 3 && wcscmp(argv[1], L"manifest") == 0)
        result = manifest(argv[2]);
    else if (argc == 3 && wcscmp(argv[1], L"limited") == 0)
        result = limited(argv[2]);
    else if ((argc == 3 || argc == 4) && wcscmp(argv[1], L"signature") == 0)
        result = signature(argv[2], argc == 4 ? argv[3] : NULL);
    else
        fputs("usage: winprobe windows TITLE | version EXE | icon EXE | focus TITLE | manifest EXE | limited CMDLINE"
              " | signature EXE [CERT]\n",
              stderr);
    fflush(stdout);
    return result;
}
