// Pictures and text: PNG decoding with WIC, premultiplied DIB sections
// drawn with AlphaBlend, fonts that can show Chinese.

#include <cstring>

#include "Win32.h"

#include <wincodec.h>

namespace win32 {

std::shared_ptr<backend::Image> NewImage(int Width, int Height, std::uint32_t*& Pixels)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = Width;
    bi.bmiHeader.biHeight = -Height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap)
        return nullptr;
    auto image = std::make_shared<backend::Image>();
    image->Bitmap = std::move(bitmap);
    image->Width = Width;
    image->Height = Height;
    Pixels = static_cast<std::uint32_t*>(bits);
    return image;
}

void DrawImage(HDC Dc, const backend::Image& Picture, const TRect& Source, const TRect& Dest)
{
    if (Source.Width <= 0 || Source.Height <= 0 || Dest.Width <= 0 || Dest.Height <= 0)
        return;
    UniqueDC source(CreateCompatibleDC(Dc));
    const HGDIOBJ old = SelectObject(source.get(), Picture.Bitmap.get());
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(Dc, Dest.Left, Dest.Top, Dest.Width, Dest.Height, source.get(), Source.Left, Source.Top, Source.Width,
               Source.Height, blend);
    SelectObject(source.get(), old);
}

void DrawBlits(HDC Dc, const TSkinImages& Images, const std::vector<TSkinBlit>& Blits)
{
    for (const TSkinBlit& b : Blits)
        DrawImage(Dc, Images.Get(b.Image), b.Source, b.Dest);
}

Buffer::Buffer(HDC Screen, int Width, int Height)
    : dc_(CreateCompatibleDC(Screen)), bitmap_(CreateCompatibleBitmap(Screen, Width > 0 ? Width : 1, Height > 0 ? Height : 1))
{
    old_ = SelectObject(dc_.get(), bitmap_.get());
}

Buffer::~Buffer()
{
    SelectObject(dc_.get(), old_);
}

COLORREF ColorOf(const TSkinColor& C)
{
    return RGB(C.R, C.G, C.B);
}

namespace {

bool ShowsChinese(HFONT Font)
{
    UniqueDC dc(CreateCompatibleDC(nullptr));
    const HGDIOBJ old = SelectObject(dc.get(), Font);
    WORD glyphs[2] = {0xFFFF, 0xFFFF};
    const bool ok = GetGlyphIndicesW(dc.get(), L"儿歌", 2, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 2 &&
                    glyphs[0] != 0xFFFF && glyphs[1] != 0xFFFF;
    SelectObject(dc.get(), old);
    return ok;
}

}  // namespace

UniqueFont CreateUiFont(const std::string& Face, int Height, bool Bold, bool Italic, bool Underline, bool StrikeOut)
{
    // Faces with Chinese characters, tried in this order when Face has none:
    // the system's own Chinese faces first, then one common on Linux (Wine).
    static const wchar_t* const fallbacks[] = {L"Microsoft YaHei", L"SimSun", L"NSimSun", L"WenQuanYi Micro Hei",
                                               L"Noto Sans CJK SC"};
    auto make = [&](const wchar_t* Name) {
        return UniqueFont(CreateFontW(Height, 0, 0, 0, Bold ? FW_BOLD : FW_NORMAL, Italic, Underline, StrikeOut,
                                      DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                      DEFAULT_PITCH | FF_DONTCARE, Name));
    };
    const std::wstring face = Widen(Face);
    UniqueFont font = make(face.c_str());
    if (font && ShowsChinese(font.get()))
        return font;
    for (const wchar_t* name : fallbacks)
        if (UniqueFont other = make(name); other && ShowsChinese(other.get()))
            return other;
    return font;
}

}  // namespace win32

namespace backend {

std::shared_ptr<const Image> DecodeImage(std::span<const unsigned char> Png)
{
    using win32::ComPtr;
    auto fail = [](const char* What) { return ESkinError(std::string("Cannot decode the picture: ") + What); };
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.ReceiveVoid())))
        throw fail("no imaging component");
    ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.Receive())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(Png.data()), static_cast<DWORD>(Png.size()))))
        throw fail("no stream");
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.Receive())) ||
        FAILED(decoder->GetFrame(0, frame.Receive())) || FAILED(factory->CreateFormatConverter(converter.Receive())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        throw fail("not a PNG file");
    UINT w = 0, h = 0;
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 16384 || h > 16384)
        throw fail("bad size");
    std::uint32_t* pixels = nullptr;
    auto image = win32::NewImage(static_cast<int>(w), static_cast<int>(h), pixels);
    if (!image)
        throw fail("out of memory");
    if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, reinterpret_cast<BYTE*>(pixels))))
        throw fail("bad pixels");
    return image;
}

TSize ImageSize(const Image& Picture)
{
    return {Picture.Width, Picture.Height};
}

}  // namespace backend
