// The bytes of a file a self-contained page carries as base64: the web page's and the maker's
// alike. Throws where the text is no base64.
'use strict';
window.base64Bytes = (text) => {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) {
        bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
};
