// What collecting a product costs, on a large stand-in product page (several thousand
// elements, the product published as microdata and JSON-LD at the end of the page):
// - extraction: the collector page script's own reading of the page (window.__qbCollect.extract),
//   timed in the collector tab's page, `runs` times;
// - load to sidecar: the page's load event → the report recorded by the sidecar, over `runs`
//   collections queued from the back office, on the two clocks (both epoch based).
// Median and p99 of each. Goals: extraction under 20 ms; load to sidecar under 100 ms.
//
//   bench/run collect.mjs [runs]
import fs from 'node:fs';
import path from 'node:path';
import { createServer } from 'node:http';
import { ROOT, startWorkbench } from '../tests/e2e/lib/program.mjs';
import { listenOnLoopback } from '../tests/e2e/lib/server.mjs';
import { connectedProfile, startDemoSite, waitForBackOffice } from '../tests/e2e/lib/site.mjs';
import { waitFor } from '../tests/e2e/lib/wait.mjs';
import { median, percentile } from './lib/measure.mjs';

const RUNS = Number(process.argv[2] ?? 50);
const OUT = path.join(ROOT, 'build', 'bench', 'collect.json');

// A category page's worth of markup around one product: 400 related items of 10 elements each.
function bigPage() {
  const items = [];
  for (let i = 0; i < 400; i++)
    items.push(`<li class="card"><a href="/p/${i}"><img src="/i/${i}.jpg" alt=""><span class="t">Item ${i}</span></a>` +
      `<div class="meta"><span>★★★★☆</span><span class="cnt">${i * 3}</span><em>new</em><b>hot</b></div></li>`);
  const product = {
    '@context': 'https://schema.org', '@type': 'Product', name: 'Big Page Kettle', sku: 'K-1', image: ['/k1.jpg', '/k2.jpg'],
    offers: { '@type': 'Offer', price: '59.00', priceCurrency: 'USD' },
  };
  return `<!doctype html><html><head><meta charset="utf-8"><title>Big Page Kettle</title></head><body>
<div itemscope itemtype="https://schema.org/Product"><h1 itemprop="name">Big Page Kettle</h1>
<div itemprop="offers" itemscope itemtype="https://schema.org/Offer"><span itemprop="price">59.00</span></div></div>
<ul>${items.join('\n')}</ul>
<script type="application/ld+json">${JSON.stringify(product)}</script></body></html>`;
}

const html = bigPage();
const server = createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-store' });
  res.end(req.url.startsWith('/big') ? html : '');
});
const port = await listenOnLoopback(server);
const site = await startDemoSite();
let wb;
try {
  const profile = await connectedProfile(site, 'bench-collect');
  wb = await startWorkbench({ profile, name: 'bench-collect' });
  const main = wb.view('main');
  await waitForBackOffice(main, site, { timeout: 30_000 });

  const call = (method, p, body) =>
    main.evaluate(`window.quillbeam.invoke('bridge_call', ${JSON.stringify({ method, path: p, ...(body ? { body } : {}) })})`);
  const loadToSidecar = [];
  let page;
  for (let i = 0; i < RUNS; i++) {
    const url = `http://big.test:${port}/big?run=${i}`;
    const { id } = await call('POST', '/collect', { url, visible: true });
    await waitFor(async () => (await call('GET', `/tasks/${id}`)).state === 'done', { timeout: 20_000, what: `run ${i} done` });
    page ??= await wb.page((t) => t.url.startsWith(`http://big.test:${port}/`));
    const loaded = await page.evaluate(`location.href === ${JSON.stringify(url)} &&
      performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventEnd`);
    if (!loaded) throw new Error(`the collector is not at run ${i}`);
    const { reports } = await call('GET', '/collect/reports');
    const report = reports.find((r) => r.taskId === id && !r.page.blocked);
    loadToSidecar.push(Date.parse(report.at) - loaded);
  }

  const elements = await page.evaluate('document.getElementsByTagName("*").length');
  const extraction = await page.evaluate(`(() => {
    const times = [];
    for (let i = 0; i < ${RUNS}; i++) {
      const t = performance.now();
      const product = window.__qbCollect.extract();
      times.push(performance.now() - t);
      if (product.name !== 'Big Page Kettle') throw new Error('wrong product');
    }
    return times;
  })()`);

  const figures = {
    runs: RUNS,
    elements,
    extractionMs: { median: median(extraction), p99: percentile(extraction, 99), goal: 20 },
    loadToSidecarMs: { median: median(loadToSidecar), p99: percentile(loadToSidecar, 99), goal: 100 },
  };
  fs.mkdirSync(path.dirname(OUT), { recursive: true });
  fs.writeFileSync(OUT, JSON.stringify(figures, null, 2));
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await wb?.stop();
  wb?.profile.remove();
  await site.close();
  server.close();
}
