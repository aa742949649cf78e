import { describe, expect, it } from 'vitest';
import { normalizeAddress, searchAddress } from './address';

const bing = (q: string) => 'https://www.bing.com/search?q=' + encodeURIComponent(q);

describe('normalizeAddress', () => {
  it.each([
    // full addresses are normalised by the URL parser
    ['HTTPS://Example.COM/a', 'https://example.com/a'],
    ['http://example.com', 'http://example.com/'],
    ['  https://example.com/x?y=1#z  ', 'https://example.com/x?y=1#z'],
    // dotted host names get https, with port, path, query or fragment
    ['example.com', 'https://example.com/'],
    ['shop.example.com:8443/orders/7?tab=2', 'https://shop.example.com:8443/orders/7?tab=2'],
    ['docs.example.org#intro', 'https://docs.example.org/#intro'],
    ['例子.中国', 'https://xn--fsqu00a.xn--fiqs8s/'],
    ['例子.中国/路径', 'https://xn--fsqu00a.xn--fiqs8s/%E8%B7%AF%E5%BE%84'],
    // four dotted numbers, with or without port
    ['127.0.0.1:8080/x', 'https://127.0.0.1:8080/x'],
    ['10.0.0.1', 'https://10.0.0.1/'],
  ])('opens %j as %s', (typed, expected) => {
    expect(normalizeAddress(typed)).toBe(expected);
  });

  it.each([
    'localhost:8080', // single label: no dot
    'hello world', // two words are one query
    'example.com is down', // host followed by words
    'version 1.2', // last label is digits, not letters
    'file.c', // last label of one letter
    'a.b:123456', // port of six digits does not look like a host
    '1.2.3', // three numbers
    'ftp://example.com', // only http and https count as full addresses
    'https://exa mple.com', // scheme given but the URL does not parse
    'example.com:99999', // looks like a host but the port is out of range
    'C++ 教程',
  ])('searches for %j', (typed) => {
    expect(normalizeAddress(typed)).toBe(bing(typed));
  });

  it('returns nothing for blank input', () => {
    expect(normalizeAddress('   \t ')).toBe('');
  });

  it('searches with the trimmed text as the last, encoded query value', () => {
    expect(normalizeAddress('  a&b=c #1 ')).toBe('https://www.bing.com/search?q=a%26b%3Dc%20%231');
    expect(searchAddress('中文')).toBe('https://www.bing.com/search?q=%E4%B8%AD%E6%96%87');
  });
});
