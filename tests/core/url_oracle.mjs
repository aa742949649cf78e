// Reads a JSON array of address texts (file named by the first argument) and prints, for
// each one, what the WHATWG `URL` of this Node makes of it, as one JSON array. url_test
// compares the workbench's own parser with this output field by field.
import { readFileSync } from 'node:fs';

const inputs = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const results = inputs.map((input) => {
    let url;
    try {
        url = new URL(input);
    } catch {
        return { ok: false };
    }
    return {
        ok: true,
        href: url.href,
        origin: url.origin,
        protocol: url.protocol,
        hostname: url.hostname,
        host: url.host,
        port: url.port,
        pathname: url.pathname,
        search: url.search,
        hash: url.hash,
    };
});
process.stdout.write(JSON.stringify(results));
