/* A document tree of the engine's DOM interfaces, as far as a walk for the
 * keyboard focus goes: each document's active element, an element's tag and
 * input type, and a frame's window and document; and a document whose
 * script runs in a script engine of the test's, which the control hands
 * out as its document. Written in C, where the interfaces' tables can be
 * filled by name, method by method. */
#pragma once

#include <windows.h>

#include <exdisp.h>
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
/* A document without frames whose script engine is Script: its Script
 * property, as the engine's documents have it, read by name. */
IHTMLDocument2 *FakeScriptedDocument(IDispatch *Script);
/* Makes the control's get_Document hand out Document (counted), as the
 * control does once it shows one; with NULL the control's own method is
 * back. It changes the method table of the control's class, which every
 * control of the process shares. */
void FakeControlDocument(IWebBrowser2 *Control, IDispatch *Document);
/* Forgets every object made so far (none may be in use any more). */
void FakeDomReset(void);

#ifdef __cplusplus
}
#endif
