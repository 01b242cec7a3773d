/* A document tree of the engine's DOM interfaces, as far as a walk for the
 * keyboard focus goes: each document's active element, an element's tag and
 * input type, and a frame's window and document. Written in C, where the
 * interfaces' tables can be filled by name, method by method. */
#pragma once

#include <windows.h>

#include <mshtml.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A document whose active element is Active. */
IHTMLDocument2 *FakeDocument(IHTMLElement *Active);
/* An element with Tag ("INPUT", "TEXTAREA", "BUTTON"...) and, for an INPUT,
 * its Type. */
IHTMLElement *FakeElement(const WCHAR *Tag, const WCHAR *Type);
/* A frame element of Tag ("IFRAME" or "FRAME") showing Content; with no
 * Content, a frame of another site, whose document is out of reach. */
IHTMLElement *FakeFrame(const WCHAR *Tag, IHTMLDocument2 *Content);
/* Forgets every object made so far (none may be in use any more). */
void FakeDomReset(void);

#ifdef __cplusplus
}
#endif
