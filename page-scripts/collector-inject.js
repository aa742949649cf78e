// Page script of the workbench's collector tab. The workbench puts it into every page the
// collector loads, after two lines of its own:
//   window.__QB_COLLECT_NONCE__  always "current" (the workbench sends the real one)
//   window.__QB_COLLECT_RULES__  the rules of the collection in progress (or {})
//
// It finds the product the way shops publish it, in this order, each later source filling only
// what the earlier ones left empty: JSON-LD Product/Offer (also inside @graph and arrays),
// schema.org microdata, Open Graph and "product:" meta tags, then what the page shows. A
// selector in rules.selectors (name, price, currency, image, sku, brand, description) wins over
// all of them. It reports once with collector_report:
//   {name, price, currency, images, sku, brand, description, variants, source, title, sourceUrl}
// A verification wall (captcha, "verify you are human", access denied) is reported as
//   {blocked: "captcha" | "verification" | "access-denied", reason, title, sourceUrl}
// and the page is watched: once the real page shows, the product is reported by itself.
// Rules: {selectors: {...}, wall: "<selector>", waitMs: how long to wait for a product (8000)}.
(function () {
  'use strict';
  if (window.__qbCollect) return;

  var rules = window.__QB_COLLECT_RULES__ && typeof window.__QB_COLLECT_RULES__ === 'object' ? window.__QB_COLLECT_RULES__ : {};
  var FIELDS = ['name', 'price', 'currency', 'sku', 'brand', 'description'];

  // ---- small helpers

  function text(value) {
    if (value === undefined || value === null) return null;
    if (typeof value === 'number') return String(value);
    if (typeof value !== 'string') return null;
    var t = value.replace(/\s+/g, ' ').trim();
    return t === '' ? null : t;
  }

  function absolute(address) {
    var t = text(address);
    if (!t) return null;
    try {
      var url = new URL(t, document.baseURI);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
    } catch (e) {
      return null;
    }
  }

  function list(value) {
    if (value === undefined || value === null) return [];
    return Array.isArray(value) ? value : [value];
  }

  function hasType(node, name) {
    if (!node || typeof node !== 'object') return false;
    return list(node['@type']).some(function (t) {
      return typeof t === 'string' && (t === name || t.replace(/^.*[/#:]/, '') === name);
    });
  }

  // A price as the page writes it: "1,299.00", "¥ 88", "€12,50" -> "1299.00", "88", "12.50".
  function price(value) {
    var t = text(value);
    if (!t) return null;
    var m = t.match(/\d[\d.,\s]*/);
    if (!m) return null;
    var digits = m[0].replace(/\s/g, '');
    var comma = digits.lastIndexOf(',');
    var dot = digits.lastIndexOf('.');
    if (comma > dot && digits.length - comma === 3) digits = digits.replace(/\./g, '').replace(',', '.');
    else digits = digits.replace(/,/g, '');
    digits = digits.replace(/\.$/, '');
    return digits === '' ? null : digits;
  }

  var CURRENCY_SIGNS = [['US$', 'USD'], ['HK$', 'HKD'], ['¥', 'CNY'], ['￥', 'CNY'], ['€', 'EUR'], ['£', 'GBP'], ['$', 'USD']];
  function currencyOf(value) {
    var t = text(value);
    if (!t) return null;
    var code = t.match(/\b[A-Z]{3}\b/);
    if (code) return code[0];
    for (var i = 0; i < CURRENCY_SIGNS.length; i++) if (t.indexOf(CURRENCY_SIGNS[i][0]) >= 0) return CURRENCY_SIGNS[i][1];
    return null;
  }

  function merge(into, from) {
    FIELDS.forEach(function (f) {
      if (into[f] === null && from[f]) into[f] = from[f];
    });
    (from.images || []).forEach(function (src) {
      if (into.images.indexOf(src) < 0) into.images.push(src);
    });
    if (into.variants.length === 0 && from.variants && from.variants.length) into.variants = from.variants;
    if (!into.source && (from.name || from.price)) into.source = from.source;
  }

  function empty(source) {
    return { name: null, price: null, currency: null, sku: null, brand: null, description: null, images: [], variants: [], source: source };
  }

  // ---- JSON-LD

  function jsonLdNodes() {
    var nodes = [];
    function walk(value, depth) {
      if (depth > 6 || !value || typeof value !== 'object') return;
      if (Array.isArray(value)) {
        value.forEach(function (v) { walk(v, depth + 1); });
        return;
      }
      nodes.push(value);
      if (value['@graph']) walk(value['@graph'], depth + 1);
      if (value.mainEntity) walk(value.mainEntity, depth + 1);
    }
    var scripts = document.querySelectorAll('script[type="application/ld+json"]');
    for (var i = 0; i < scripts.length; i++) {
      try {
        walk(JSON.parse(scripts[i].textContent), 0);
      } catch (e) {
        // A shop's broken block does not hide the others.
      }
    }
    return nodes;
  }

  function imagesOf(value) {
    var out = [];
    list(value).forEach(function (img) {
      var src = typeof img === 'string' ? img : img && (img.url || img.contentUrl);
      var abs = absolute(src);
      if (abs && out.indexOf(abs) < 0) out.push(abs);
    });
    return out;
  }

  function nameOf(value) {
    if (typeof value === 'string') return text(value);
    return value && typeof value === 'object' ? text(value.name) : null;
  }

  function firstOffer(offers) {
    var all = list(offers);
    for (var i = 0; i < all.length; i++) {
      var o = all[i];
      if (!o || typeof o !== 'object') continue;
      if (hasType(o, 'AggregateOffer'))
        return { price: price(o.lowPrice !== undefined ? o.lowPrice : o.price), currency: text(o.priceCurrency) };
      var spec = o.priceSpecification && list(o.priceSpecification)[0];
      var p = o.price !== undefined ? o.price : spec && spec.price;
      var c = o.priceCurrency || (spec && spec.priceCurrency);
      if (p !== undefined) return { price: price(p), currency: text(c) };
    }
    return null;
  }

  function variantOf(node, fallbackCurrency) {
    var offer = firstOffer(node.offers) || (node.price !== undefined ? { price: price(node.price), currency: text(node.priceCurrency) } : null);
    return {
      name: text(node.name),
      sku: text(node.sku),
      price: offer ? offer.price : null,
      currency: (offer && offer.currency) || fallbackCurrency || null,
    };
  }

  function fromJsonLd() {
    var found = empty('json-ld');
    var nodes = jsonLdNodes();
    var product = null;
    for (var i = 0; i < nodes.length && !product; i++) if (hasType(nodes[i], 'Product') || hasType(nodes[i], 'ProductGroup')) product = nodes[i];
    if (!product) return found;
    found.name = text(product.name);
    found.description = text(product.description);
    found.sku = text(product.sku) || text(product.productGroupID) || text(product.mpn);
    found.brand = nameOf(product.brand);
    found.images = imagesOf(product.image);
    var offer = firstOffer(product.offers);
    if (offer) {
      found.price = offer.price;
      found.currency = offer.currency;
    }
    var variants = list(product.hasVariant).filter(function (v) { return v && typeof v === 'object'; });
    if (variants.length) {
      found.variants = variants.map(function (v) { return variantOf(v, found.currency); });
      if (!found.price) {
        found.price = found.variants[0].price;
        found.currency = found.currency || found.variants[0].currency;
      }
      variants.forEach(function (v) {
        imagesOf(v.image).forEach(function (src) { if (found.images.indexOf(src) < 0) found.images.push(src); });
      });
    } else {
      var offers = list(product.offers).filter(function (o) { return o && typeof o === 'object' && (o.sku || o.name); });
      if (offers.length > 1) found.variants = offers.map(function (o) { return variantOf({ name: o.name, sku: o.sku, offers: o }, found.currency); });
    }
    return found;
  }

  // ---- microdata

  // The value of an itemprop element, as the microdata rules read it.
  function propValue(el) {
    if (el.hasAttribute('content')) return el.getAttribute('content');
    var tag = el.tagName.toLowerCase();
    if (tag === 'meta') return el.getAttribute('content');
    if (tag === 'img' || tag === 'source') return el.getAttribute('src');
    if (tag === 'a' || tag === 'link') return el.getAttribute('href');
    if (tag === 'data' || tag === 'meter') return el.getAttribute('value');
    if (tag === 'time') return el.getAttribute('datetime') || el.textContent;
    return el.textContent;
  }

  // The properties of one item: its own itemprop elements, not those of items nested in it.
  function props(scope) {
    var out = {};
    var els = scope.querySelectorAll('[itemprop]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i];
      var owner = el.parentElement && el.parentElement.closest('[itemscope]');
      if (owner !== scope) continue;
      el.getAttribute('itemprop').split(/\s+/).forEach(function (name) {
        if (!name) return;
        (out[name] = out[name] || []).push(el);
      });
    }
    return out;
  }

  function firstValue(p, name) {
    var els = p[name];
    if (!els) return null;
    for (var i = 0; i < els.length; i++) {
      if (els[i].hasAttribute('itemscope')) {
        var inner = props(els[i]);
        var v = firstValue(inner, 'name');
        if (v) return v;
        continue;
      }
      var t = text(propValue(els[i]));
      if (t) return t;
    }
    return null;
  }

  function microOffer(el) {
    var p = props(el);
    return {
      name: firstValue(p, 'name'),
      sku: firstValue(p, 'sku'),
      price: price(firstValue(p, 'price') || firstValue(p, 'lowPrice')),
      currency: firstValue(p, 'priceCurrency'),
    };
  }

  function fromMicrodata() {
    var found = empty('microdata');
    var scope = null;
    var items = document.querySelectorAll('[itemscope][itemtype]');
    for (var i = 0; i < items.length && !scope; i++) if (/schema\.org\/(Product|ProductGroup)\b/i.test(items[i].getAttribute('itemtype'))) scope = items[i];
    if (!scope) return found;
    var p = props(scope);
    found.name = firstValue(p, 'name');
    found.description = firstValue(p, 'description');
    found.sku = firstValue(p, 'sku') || firstValue(p, 'mpn');
    found.brand = firstValue(p, 'brand');
    (p.image || []).forEach(function (el) {
      var abs = absolute(propValue(el));
      if (abs && found.images.indexOf(abs) < 0) found.images.push(abs);
    });
    var offers = (p.offers || []).map(function (el) { return el.hasAttribute('itemscope') ? microOffer(el) : null; }).filter(Boolean);
    if (offers.length) {
      found.price = offers[0].price;
      found.currency = offers[0].currency;
      if (offers.length > 1 && offers.some(function (o) { return o.sku || o.name; })) found.variants = offers;
    }
    return found;
  }

  // ---- Open Graph and product meta tags

  function meta(name) {
    var el = document.querySelector('meta[property="' + name + '"], meta[name="' + name + '"]');
    return el ? text(el.getAttribute('content')) : null;
  }

  function fromMeta() {
    var found = empty('opengraph');
    var type = meta('og:type');
    var amount = meta('product:price:amount') || meta('og:price:amount');
    if (!amount && !(type && /product/i.test(type))) return found;
    found.name = meta('og:title');
    found.description = meta('og:description') || meta('description');
    found.price = price(amount);
    found.currency = meta('product:price:currency') || meta('og:price:currency');
    found.brand = meta('product:brand') || meta('og:brand');
    found.sku = meta('product:retailer_item_id') || meta('product:sku');
    var imgs = document.querySelectorAll('meta[property="og:image"], meta[property="og:image:url"], meta[property="og:image:secure_url"]');
    for (var i = 0; i < imgs.length; i++) {
      var abs = absolute(imgs[i].getAttribute('content'));
      if (abs && found.images.indexOf(abs) < 0) found.images.push(abs);
    }
    return found;
  }

  // ---- what the page shows

  function fromPage() {
    var found = empty('page');
    var h1 = document.querySelector('h1');
    found.name = h1 ? text(h1.textContent) : null;
    var priceEl = document.querySelector('[class*="price" i], [id*="price" i], [data-price]');
    if (priceEl) {
      var shown = priceEl.getAttribute('data-price') || priceEl.textContent;
      found.price = price(shown);
      found.currency = currencyOf(priceEl.textContent);
    }
    var img = document.querySelector('[class*="product" i] img[src], main img[src], img[src]');
    if (img) {
      var abs = absolute(img.getAttribute('src'));
      if (abs) found.images.push(abs);
    }
    return found;
  }

  // ---- the site's own selectors

  function fromRules() {
    var found = empty('rules');
    var selectors = rules.selectors && typeof rules.selectors === 'object' ? rules.selectors : {};
    FIELDS.forEach(function (f) {
      if (typeof selectors[f] !== 'string') return;
      var el = safeQuery(selectors[f]);
      if (!el) return;
      var v = el.getAttribute('content') || el.textContent;
      found[f] = f === 'price' ? price(v) : f === 'currency' ? currencyOf(v) || text(v) : text(v);
    });
    if (typeof selectors.image === 'string') {
      var imgs = safeQueryAll(selectors.image);
      for (var i = 0; i < imgs.length; i++) {
        var abs = absolute(imgs[i].getAttribute('src') || imgs[i].getAttribute('content') || imgs[i].getAttribute('href'));
        if (abs && found.images.indexOf(abs) < 0) found.images.push(abs);
      }
    }
    return found;
  }

  function safeQuery(selector) {
    try {
      return document.querySelector(selector);
    } catch (e) {
      return null;
    }
  }

  function safeQueryAll(selector) {
    try {
      return document.querySelectorAll(selector);
    } catch (e) {
      return [];
    }
  }

  function extract() {
    var product = empty(null);
    var ruled = fromRules();
    merge(product, ruled);
    if (ruled.name || ruled.price) product.source = 'rules';
    [fromJsonLd, fromMicrodata, fromMeta].forEach(function (read) { merge(product, read()); });
    if (!product.name || !product.price || product.images.length === 0) merge(product, fromPage());
    return product;
  }

  // ---- verification walls

  var WALL_TEXT = [
    [/verify (that )?you are (a )?human|are you a robot|not a robot|人机验证|安全验证|滑动验证|请完成验证/i, 'verification'],
    [/captcha|验证码/i, 'captcha'],
    [/access denied|403 forbidden|访问被拒绝|拒绝访问/i, 'access-denied'],
  ];

  function detectWall() {
    if (typeof rules.wall === 'string' && safeQuery(rules.wall)) return { blocked: 'verification', reason: '页面要求验证' };
    if (document.querySelector('.g-recaptcha, .h-captcha, #cf-challenge-running, #challenge-form, iframe[src*="captcha" i], [id*="captcha" i], [class*="captcha" i]'))
      return { blocked: 'captcha', reason: '页面要求完成验证码' };
    var body = document.body;
    if (!body) return null;
    // Walls are small pages: a long product page that mentions "captcha" somewhere is not one.
    var words = (document.title || '') + ' ' + (body.textContent || '').slice(0, 4000);
    if ((body.textContent || '').length > 6000) words = document.title || '';
    for (var i = 0; i < WALL_TEXT.length; i++) {
      var m = words.match(WALL_TEXT[i][0]);
      if (m) return { blocked: WALL_TEXT[i][1], reason: m[0] };
    }
    return null;
  }

  // ---- reporting

  var finished = false;
  var lastBlocked = null;

  function send(payload) {
    payload.title = document.title || '';
    payload.sourceUrl = location.href;
    var bridge = window.quillbeam;
    if (!bridge || typeof bridge.invoke !== 'function') return Promise.resolve(null);
    return bridge.invoke('collector_report', { nonce: String(window.__QB_COLLECT_NONCE__ || 'current'), payload: payload }).catch(function () {
      return null;
    });
  }

  var started = Date.now();
  var waitMs = typeof rules.waitMs === 'number' && rules.waitMs >= 0 ? rules.waitMs : 8000;

  // One look at the page; true once the report that ends the collection went out.
  function look() {
    if (finished) return true;
    var wall = detectWall();
    if (wall) {
      if (lastBlocked !== wall.blocked) {
        lastBlocked = wall.blocked;
        send({ blocked: wall.blocked, reason: wall.reason });
      }
      return false;
    }
    var product = extract();
    if (product.name || product.price) {
      finished = true;
      send(product);
      return true;
    }
    if (Date.now() - started >= waitMs) {
      finished = true;
      product.notFound = true;
      send(product);
      return true;
    }
    return false;
  }

  var observer = null;
  var poll = null;
  var pending = false;
  function stopWatching() {
    if (observer) observer.disconnect();
    if (poll) clearInterval(poll);
    observer = null;
    poll = null;
  }

  function watch() {
    if (look()) return;
    // Pages that draw their product late, and walls lifted without a new page, change the DOM.
    observer = new MutationObserver(function () {
      if (pending) return;
      pending = true;
      setTimeout(function () {
        pending = false;
        if (look()) stopWatching();
      }, 50);
    });
    observer.observe(document.documentElement, { childList: true, subtree: true, attributes: true, characterData: true });
    poll = setInterval(function () {
      if (look()) stopWatching();
    }, 500);
  }

  window.__qbCollect = { extract: extract, detectWall: detectWall };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
})();
