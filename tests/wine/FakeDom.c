/* The fake document tree of FakeDom.h. Objects live in a pool until
 * FakeDomReset; their counts are not kept. */
#define COBJMACROS
#include "FakeDom.h"

#include <stddef.h>
#include <string.h>

struct node {
    IHTMLDocument2 document;
    IHTMLElement element;
    IHTMLFrameBase2 frame;
    IHTMLWindow2 window;
    IHTMLInputElement input;
    IHTMLElement *active;     /* a document's */
    const WCHAR *tag, *type;  /* an element's */
    BOOL is_frame;
    IHTMLDocument2 *content;  /* a frame's; NULL: out of reach */
};

static struct node pool[32];
static int used;

static struct node *new_node(void)
{
    struct node *n = used < 32 ? &pool[used++] : NULL;
    if (n)
        memset(n, 0, sizeof *n);
    return n;
}

#define NODE_OF(p, member) ((struct node *)((char *)(p) - offsetof(struct node, member)))

static ULONG STDMETHODCALLTYPE add_ref(void *This)
{
    (void)This;
    return 2;
}

static ULONG STDMETHODCALLTYPE release(void *This)
{
    (void)This;
    return 1;
}

/* An element answers for the interfaces its kind has. */
static HRESULT element_query(struct node *n, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLElement))
        *out = &n->element;
    else if (n->is_frame && IsEqualIID(iid, &IID_IHTMLFrameBase2))
        *out = &n->frame;
    else if (!n->is_frame && n->type && IsEqualIID(iid, &IID_IHTMLInputElement))
        *out = &n->input;
    else {
        *out = NULL;
        return E_NOINTERFACE;
    }
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE document_query(IHTMLDocument2 *This, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLDocument) ||
        IsEqualIID(iid, &IID_IHTMLDocument2)) {
        *out = This;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

static HRESULT STDMETHODCALLTYPE document_active(IHTMLDocument2 *This, IHTMLElement **out)
{
    *out = NODE_OF(This, document)->active;
    return *out ? S_OK : S_FALSE;
}

static HRESULT STDMETHODCALLTYPE element_query_element(IHTMLElement *This, REFIID iid, void **out)
{
    return element_query(NODE_OF(This, element), iid, out);
}

static HRESULT STDMETHODCALLTYPE element_tag(IHTMLElement *This, BSTR *out)
{
    *out = SysAllocString(NODE_OF(This, element)->tag);
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE frame_query(IHTMLFrameBase2 *This, REFIID iid, void **out)
{
    return element_query(NODE_OF(This, frame), iid, out);
}

static HRESULT STDMETHODCALLTYPE frame_window(IHTMLFrameBase2 *This, IHTMLWindow2 **out)
{
    *out = &NODE_OF(This, frame)->window;
    return S_OK;
}

static HRESULT STDMETHODCALLTYPE window_query(IHTMLWindow2 *This, REFIID iid, void **out)
{
    if (IsEqualIID(iid, &IID_IUnknown) || IsEqualIID(iid, &IID_IDispatch) || IsEqualIID(iid, &IID_IHTMLWindow2)) {
        *out = This;
        return S_OK;
    }
    *out = NULL;
    return E_NOINTERFACE;
}

/* Another site's document is denied, as the engine denies it. */
static HRESULT STDMETHODCALLTYPE window_document(IHTMLWindow2 *This, IHTMLDocument2 **out)
{
    *out = NODE_OF(This, window)->content;
    return *out ? S_OK : E_ACCESSDENIED;
}

static HRESULT STDMETHODCALLTYPE input_query(IHTMLInputElement *This, REFIID iid, void **out)
{
    return element_query(NODE_OF(This, input), iid, out);
}

static HRESULT STDMETHODCALLTYPE input_type(IHTMLInputElement *This, BSTR *out)
{
    *out = SysAllocString(NODE_OF(This, input)->type);
    return S_OK;
}

static IHTMLDocument2Vtbl document_table = {
    .QueryInterface = document_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLDocument2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLDocument2 *))release,
    .get_activeElement = document_active,
};
static IHTMLElementVtbl element_table = {
    .QueryInterface = element_query_element,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLElement *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLElement *))release,
    .get_tagName = element_tag,
};
static IHTMLFrameBase2Vtbl frame_table = {
    .QueryInterface = frame_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLFrameBase2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLFrameBase2 *))release,
    .get_contentWindow = frame_window,
};
static IHTMLWindow2Vtbl window_table = {
    .QueryInterface = window_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLWindow2 *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLWindow2 *))release,
    .get_document = window_document,
};
static IHTMLInputElementVtbl input_table = {
    .QueryInterface = input_query,
    .AddRef = (ULONG(STDMETHODCALLTYPE *)(IHTMLInputElement *))add_ref,
    .Release = (ULONG(STDMETHODCALLTYPE *)(IHTMLInputElement *))release,
    .get_type = input_type,
};

static struct node *new_element(const WCHAR *tag)
{
    struct node *n = new_node();
    if (!n)
        return NULL;
    n->element.lpVtbl = &element_table;
    n->frame.lpVtbl = &frame_table;
    n->window.lpVtbl = &window_table;
    n->input.lpVtbl = &input_table;
    n->tag = tag;
    return n;
}

IHTMLDocument2 *FakeDocument(IHTMLElement *Active)
{
    struct node *n = new_node();
    if (!n)
        return NULL;
    n->document.lpVtbl = &document_table;
    n->active = Active;
    return &n->document;
}

IHTMLElement *FakeElement(const WCHAR *Tag, const WCHAR *Type)
{
    struct node *n = new_element(Tag);
    if (!n)
        return NULL;
    n->type = Type;
    return &n->element;
}

IHTMLElement *FakeFrame(const WCHAR *Tag, IHTMLDocument2 *Content)
{
    struct node *n = new_element(Tag);
    if (!n)
        return NULL;
    n->is_frame = TRUE;
    n->content = Content;
    return &n->element;
}

void FakeDomReset(void)
{
    used = 0;
}
