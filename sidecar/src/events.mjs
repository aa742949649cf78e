// The sidecar's standard output is read line by line by the workbench: "READY <port>" once,
// then "EVENT <json>" lines. Nothing else may be written there (diagnostics go to stderr),
// and JSON.stringify never emits a raw line feed, so one event is always exactly one line.

const RECENT_LIMIT = 100;

export class EventLine {
  constructor(write = (line) => process.stdout.write(line)) {
    this.write = write;
    this.recent = [];
    this.seq = 0;
  }

  ready(port) {
    this.write(`READY ${port}\n`);
  }

  emit(value) {
    this.write(`EVENT ${JSON.stringify(value)}\n`);
    this.recent.push({ seq: ++this.seq, at: new Date().toISOString(), event: value });
    if (this.recent.length > RECENT_LIMIT) this.recent.splice(0, this.recent.length - RECENT_LIMIT);
  }

  since(seq) {
    return this.recent.filter((entry) => entry.seq > seq);
  }
}
