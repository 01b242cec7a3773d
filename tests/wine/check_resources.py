#!/usr/bin/env python3
"""Reads a Windows build of the program from Linux, with pefile, and checks
what the file itself must carry: the machine, a GUI program needing no DLL
beyond the system's, the icon group MAINICON, the version block and the
manifest; or, for the installer, that its manifest asks for no elevation.

    check_resources.py PROGRAM.exe i686|x86_64
    check_resources.py --installer SETUP.exe
"""

import struct
import sys
from xml.etree import ElementTree

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
LANG_ZH_CN = 2052
# The DLLs of the system itself that a program may import.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "iphlpapi.dll",
               "advapi32.dll", "comctl32.dll", "msvcrt.dll", "msimg32.dll", "windowscodecs.dll", "version.dll",
               "shlwapi.dll", "uxtheme.dll", "comdlg32.dll", "ws2_32.dll", "bcrypt.dll", "urlmon.dll"}

# The manifest a program starts with (CREATEPROCESS_MANIFEST_RESOURCE_ID).
MANIFEST_ID = 1
# The Windows versions the program is made for, by their supportedOS ids.
SUPPORTED_OS = {"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
                "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11"}
MANIFEST_ARCH = {"i686": "x86", "x86_64": "amd64"}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def resources(pe, type_id):
    """{name or id: {language: data}} of one resource type."""
    found = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", pefile.ResourceDirData(struct=None, entries=[])).entries:
        if entry.id != type_id:
            continue
        for named in entry.directory.entries:
            key = str(named.name) if named.name is not None else named.id
            for lang in named.directory.entries:
                rva, size = lang.data.struct.OffsetToData, lang.data.struct.Size
                found.setdefault(key, {})[lang.id] = pe.get_data(rva, size)
    return found


def read_manifest(pe):
    """The one manifest resource, number 1, parsed; None when there is none."""
    manifests = resources(pe, RT_MANIFEST)
    check(list(manifests) == [MANIFEST_ID], f"manifest resources {list(manifests)}, not [{MANIFEST_ID}]")
    data = next(iter(manifests.get(MANIFEST_ID, {}).values()), None)
    if data is None:
        return None
    try:
        return ElementTree.fromstring(data)
    except ElementTree.ParseError as e:
        failures.append(f"the manifest is no XML: {e}")
        return None


def named(root, name):
    """The elements called name (in whichever namespace), document order."""
    return [e for e in root.iter() if e.tag.rsplit("}", 1)[-1] == name]


def check_execution_level(manifest):
    levels = [(e.get("level"), e.get("uiAccess")) for e in named(manifest, "requestedExecutionLevel")]
    check(levels == [("asInvoker", "false")], f"requested execution levels {levels}, not as the invoker")


def check_program_manifest(manifest, arch):
    check_execution_level(manifest)
    identity = [e for e in manifest if e.tag.rsplit("}", 1)[-1] == "assemblyIdentity"]
    check([e.get("processorArchitecture") for e in identity] == [MANIFEST_ARCH[arch]],
          f"identity {[e.attrib for e in identity]}, not for {MANIFEST_ARCH[arch]}")
    systems = sorted(e.get("Id", "").lower() for e in named(manifest, "supportedOS"))
    check(systems == sorted(SUPPORTED_OS), f"supported systems {systems}, not {sorted(SUPPORTED_OS.values())}")
    aware = [(e.text or "").strip().lower() for e in named(manifest, "dpiAware")]
    awareness = [(e.text or "").strip().lower() for e in named(manifest, "dpiAwareness")]
    check(aware == ["false"] and awareness == ["unaware"], f"DPI settings {aware} {awareness}, not unaware")
    dependencies = [(e.get("name"), e.get("version"), e.get("publicKeyToken"))
                    for d in named(manifest, "dependentAssembly") for e in named(d, "assemblyIdentity")]
    check(dependencies == [("Microsoft.Windows.Common-Controls", "6.0.0.0", "6595b64144ccf1df")],
          f"dependencies {dependencies}, not common controls 6")


def check_installer(path):
    manifest = read_manifest(pefile.PE(path))
    if manifest is not None:
        check_execution_level(manifest)
    return report(path)


def main():
    if sys.argv[1] == "--installer":
        return check_installer(sys.argv[2])
    path, arch = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    machine = {"i686": 0x14C, "x86_64": 0x8664}[arch]
    check(pe.FILE_HEADER.Machine == machine, f"machine {pe.FILE_HEADER.Machine:#x}, not {machine:#x}")
    check(pe.OPTIONAL_HEADER.Subsystem == 2, f"subsystem {pe.OPTIONAL_HEADER.Subsystem}, not the GUI (2)")
    imported = {i.dll.decode().lower() for i in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}
    check(imported <= SYSTEM_DLLS, f"imports DLLs beyond the system's: {sorted(imported - SYSTEM_DLLS)}")

    manifest = read_manifest(pe)
    if manifest is not None:
        check_program_manifest(manifest, arch)

    groups = resources(pe, RT_GROUP_ICON)
    check(list(groups.get("MAINICON", {})) == [LANG_ZH_CN],
          f"icon group MAINICON in languages {list(groups.get('MAINICON', {}))}, not [2052]")
    icons = {key: langs for key, langs in resources(pe, RT_ICON).items()}
    group = next(iter(groups.get("MAINICON", {}).values()), b"\0" * 6)
    _, kind, count = struct.unpack_from("<HHH", group)
    sizes = []
    for i in range(count):
        width, height, _, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        sizes.append(width)
        check(width == height and bits == 32, f"icon image {i}: {width} x {height}, {bits} bits")
        data = next(iter(icons.get(ident, {}).values()), b"")
        header = struct.unpack_from("<IiiHHI", data) if len(data) >= 20 else (0, 0, 0, 0, 0, -1)
        check(header[0] == 40 and header[1] == width and header[2] == 2 * height and header[4] == 32
              and header[5] == 0, f"icon image {width}: not an uncompressed 32-bit DIB with a mask {header}")
    check(kind == 1 and sizes == [128, 64, 48, 32, 16], f"icon sizes {sizes}")

    versions = resources(pe, RT_VERSION)
    check(list(versions.get(1, {})) == [LANG_ZH_CN], f"version block languages {list(versions.get(1, {}))}")
    if not hasattr(pe, "VS_FIXEDFILEINFO"):
        failures.append("no version block")
        return report(path)
    fixed = pe.VS_FIXEDFILEINFO[0]
    check((fixed.FileVersionMS, fixed.FileVersionLS) == (0x30000, 0x20000), "fixed file version is not 3.0.2.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0x30000, 0x20000),
          "fixed product version is not 3.0.2.0")
    check((fixed.FileFlagsMask, fixed.FileFlags, fixed.FileOS, fixed.FileType, fixed.FileSubtype)
          == (0x3F, 0, 0x4, 1, 0), "flags, OS or type")
    strings, translations = {}, []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings[table.LangID.decode()] = {k.decode(): v.decode() for k, v in table.entries.items()}
        elif info.Key == b"VarFileInfo":
            for var in info.Var:
                translations.append(var.entry.get(b"Translation"))
    check([str(t) for t in translations] == ["0x0804 0x03a8"], f"translation {translations}")
    expected = {"CompanyName": "", "FileDescription": "Rurive电台儿歌播放程序", "FileVersion": "3.0.2.0",
                "InternalName": "", "LegalCopyright": "", "LegalTrademarks": "", "OriginalFilename": "",
                "ProductName": "", "ProductVersion": "1.0.0.0", "Comments": ""}
    check(strings == {"080403A8": expected} or strings == {"080403a8": expected}, f"string table {strings}")

    return report(path)


def report(path):
    for f in failures:
        print(f"{path}: {f}")
    print(f"{path}: {'ok' if not failures else f'{len(failures)} failures'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
