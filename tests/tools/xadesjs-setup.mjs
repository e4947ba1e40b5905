// The xadesjs set-up every script of this folder shares: the XML packages it works with and
// Node 20's built-in WebCrypto.
import * as xmldom from '@xmldom/xmldom';
import xpath from 'xpath';
import * as xadesjs from 'xadesjs';

xadesjs.setNodeDependencies({
  XMLSerializer: xmldom.XMLSerializer,
  DOMParser: xmldom.DOMParser,
  DOMImplementation: xmldom.DOMImplementation,
  xpath,
});
xadesjs.Application.setEngine('NodeJS', globalThis.crypto);

export { xadesjs, xmldom };
