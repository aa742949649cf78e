// The task queue: the site's jobs that run on this computer. Jobs are simulated (a timer moves
// them forward) except page jobs, which wait for the workbench's collector or prospector page
// to report back. Every change is written to "tasks.json" at once and announced as an
// "EVENT {"task": …}" line, so a restart or a crash loses at most the step in progress.
import crypto from 'node:crypto';
import { readJson, writeJsonAtomic } from './files.mjs';
import { HttpError } from './http.mjs';

const STEPS = 10;
const MAX_RUNNING = 2;
const KEEP_FINISHED = 200;
const FINISHED = new Set(['done', 'cancelled']);

const KIND_TITLES = {
  collect: '采集',
  folder: '文件夹上款',
  sync: '同步',
  excel: '表格处理',
  prospect: 'AI 拓客',
  whatsapp: 'WhatsApp 消息',
  assistant: '助手任务',
};

// A page job opens a page in the workbench and is finished by that page's report.
const PAGE_JOBS = { collect: 'collector', prospect: 'prospector' };

function isWebAddress(value) {
  if (typeof value !== 'string') return false;
  try {
    const url = new URL(value);
    return url.protocol === 'http:' || url.protocol === 'https:';
  } catch {
    return false;
  }
}

export class TaskQueue {
  constructor({ file, events, jobMs, notifyOnDone = () => true, now = () => new Date() }) {
    this.file = file;
    this.events = events;
    this.stepMs = Math.max(5, Math.round(jobMs / STEPS));
    this.notifyOnDone = notifyOnDone;
    this.now = now;
    this.tasks = [];
    this.nextId = 1;
    this.held = false;
    this.timer = null;
  }

  load() {
    const saved = readJson(this.file, null);
    if (saved && Array.isArray(saved.tasks)) {
      this.tasks = saved.tasks.filter((t) => t && typeof t.id === 'string');
      this.nextId = Number.isInteger(saved.nextId) ? saved.nextId : this.tasks.length + 1;
      this.held = saved.held === true;
    }
    // A job that was running when the sidecar stopped starts again from its last saved step;
    // a page job needs its page opened again, which happens when it is picked up.
    for (const task of this.tasks) {
      if (task.state === 'running') {
        task.state = 'queued';
        delete task.nonce;
      }
    }
    this.saveInBackground();
  }

  start() {
    if (!this.timer) this.timer = setInterval(() => this.saveInBackground(() => this.tick()), this.stepMs);
  }

  // Writes nobody waits for (the start, the jobs' steps): a failure (a full disk) is logged once
  // until a write succeeds again, and the queue goes on in memory; the next write saves it all.
  saveInBackground(work = () => this.save()) {
    try {
      work();
      this.failing = false;
    } catch (err) {
      if (!this.failing) process.stderr.write(`${new Date().toISOString()} could not write tasks.json: ${err.message}\n`);
      this.failing = true;
    }
  }

  stop() {
    clearInterval(this.timer);
    this.timer = null;
  }

  save() {
    writeJsonAtomic(this.file, { version: 1, nextId: this.nextId, held: this.held, tasks: this.tasks });
  }

  list({ kind, state } = {}) {
    return this.tasks.filter((t) => (!kind || t.kind === kind) && (!state || t.state === state)).map(view);
  }

  find(id) {
    const task = this.tasks.find((t) => t.id === id);
    if (!task) throw new HttpError(404, '找不到这个任务');
    return task;
  }

  get(id) {
    return view(this.find(id));
  }

  add({ kind, title, ...input }) {
    if (typeof kind !== 'string' || kind.trim() === '' || kind.length > 40) throw new HttpError(400, '任务类型不对');
    if (title !== undefined && title !== null && typeof title !== 'string') throw new HttpError(400, '任务名称不对');
    kind = kind.trim();
    if (PAGE_JOBS[kind] && input.url !== undefined && !isWebAddress(input.url)) throw new HttpError(400, '网页地址不对');
    const at = this.now().toISOString();
    const task = {
      id: `task-${this.nextId++}`,
      kind,
      title: (title && title.trim().slice(0, 200)) || KIND_TITLES[kind] || '任务',
      state: 'queued',
      progress: 0,
      input,
      message: '',
      createdAt: at,
      updatedAt: at,
    };
    const before = this.tasks;
    this.tasks = [...before, task];
    this.trim();
    try {
      this.changed(task);
    } catch (err) {
      // Not saved, not added: the page is told so, and trying again adds it once.
      this.tasks = before;
      this.nextId -= 1;
      throw err;
    }
    return view(task);
  }

  pause(id) {
    const task = this.find(id);
    if (task.state === 'queued' || task.state === 'running') {
      task.state = 'paused';
      delete task.nonce;
      this.changed(task);
    }
    return view(task);
  }

  resume(id) {
    const task = this.find(id);
    if (task.state === 'paused') {
      task.state = 'queued';
      task.message = '';
      this.changed(task);
    }
    return view(task);
  }

  cancel(id) {
    const task = this.find(id);
    if (!FINISHED.has(task.state)) {
      task.state = 'cancelled';
      delete task.nonce;
      this.changed(task);
    }
    return view(task);
  }

  remove(id) {
    const task = this.find(id);
    this.tasks = this.tasks.filter((t) => t !== task);
    if (!FINISHED.has(task.state)) {
      task.state = 'cancelled';
      task.updatedAt = this.now().toISOString();
    }
    this.save();
    this.events.emit({ task: { ...view(task), removed: true } });
  }

  // The tray's "pause all" holds the whole queue: nothing starts or moves until "resume all",
  // including tasks added in between.
  pauseAll() {
    this.held = true;
    const paused = this.batch((t) => t.state === 'queued' || t.state === 'running', (t) => {
      t.state = 'paused';
      delete t.nonce;
    });
    return { ok: true, paused };
  }

  resumeAll() {
    this.held = false;
    const resumed = this.batch((t) => t.state === 'paused', (t) => {
      t.state = 'queued';
      t.message = '';
    });
    return { ok: true, resumed };
  }

  // Pauses the running and waiting jobs of one kind; answers how many were paused.
  pauseKind(kind, message) {
    return this.batch((t) => t.kind === kind && (t.state === 'queued' || t.state === 'running'), (t) => {
      t.state = 'paused';
      t.message = message;
      delete t.nonce;
    });
  }

  // Changes every matching task, writes the file once, then announces each change.
  batch(matches, change) {
    const changed = this.tasks.filter(matches);
    for (const task of changed) {
      change(task);
      this.touch(task);
    }
    this.save();
    for (const task of changed) this.events.emit({ task: view(task) });
    return changed.length;
  }

  // A report from the collector or prospector page. A page that is blocked (a verification
  // wall, a sign-in) keeps its job waiting and asks the workbench to show the page.
  // Answers the task's id (null when no running task has that nonce) and, for a prospecting
  // job that wants more result pages, the page its window is to read next.
  pageReport(kind, nonce, page) {
    const task = this.tasks.find((t) => t.kind === kind && t.state === 'running' && t.nonce === nonce && nonce);
    if (!task) return { taskId: null };
    if (kind === 'prospect') return { taskId: task.id, ...this.prospectReport(task, page) };
    const blocked = page && typeof page === 'object' && page.blocked !== undefined && page.blocked !== null;
    if (blocked) {
      task.message = '页面需要你处理一下';
      task.updatedAt = this.now().toISOString();
      this.save();
      this.events.emit({ [`${PAGE_JOBS[kind]}Reveal`]: true, task: view(task) });
    } else {
      task.result = summarize(page);
      this.finish(task);
    }
    return { taskId: task.id };
  }

  // A prospecting page: a sign-in pauses the job until the user resumes it; results add up
  // until the last page the job asked for (input.maxPages, 1 by default) or the last there is.
  prospectReport(task, page) {
    if (!page || typeof page !== 'object') return {};
    if (page.signInNeeded === true) {
      task.state = 'paused';
      task.message = '等你登录后继续';
      delete task.nonce;
      this.touch(task);
      this.save();
      this.events.emit({ prospectorReveal: true, task: view(task) });
      return {};
    }
    const found = Array.isArray(page.companies) ? page.companies.filter((c) => c && typeof c === 'object').map(company) : [];
    const result = task.result && Array.isArray(task.result.companies) ? task.result : { companies: [], pages: 0 };
    result.companies = result.companies.concat(found).slice(0, 1000);
    result.pages += 1;
    task.result = result;
    const wanted = Number.isInteger(task.input.maxPages) && task.input.maxPages > 0 ? task.input.maxPages : 1;
    const next = typeof page.next === 'string' && isWebAddress(page.next) ? page.next : null;
    if (next && result.pages < wanted) {
      task.progress = Math.min(90, 10 + Math.round((80 * result.pages) / wanted));
      task.message = `已读 ${result.pages} 页，找到 ${result.companies.length} 家`;
      this.changed(task);
      return { follow: next };
    }
    task.message = `找到 ${result.companies.length} 家`;
    this.finish(task);
    return {};
  }

  tick() {
    if (this.held) return;
    const running = this.tasks.filter((t) => t.state === 'running');
    // The workbench has one collector and one prospector window, and opening a page there
    // replaces the job it showed: one page job per window at a time. Page jobs wait on people,
    // so they do not take the places of the timed jobs.
    const pagesBusy = new Set(running.filter(isPageJob).map((t) => t.kind));
    let timed = running.filter((t) => !isPageJob(t)).length;
    const started = new Set();
    for (const task of this.tasks) {
      if (task.state !== 'queued') continue;
      if (isPageJob(task)) {
        if (pagesBusy.has(task.kind)) continue;
        pagesBusy.add(task.kind);
      } else {
        if (timed >= MAX_RUNNING) continue;
        timed += 1;
      }
      this.begin(task);
      started.add(task);
    }
    // A job that starts now shows its first step on the next tick.
    for (const task of running) {
      if (task.nonce || started.has(task)) continue;
      task.progress = Math.min(100, task.progress + 100 / STEPS);
      if (task.progress >= 100) this.finish(task);
      else this.changed(task);
    }
  }

  begin(task) {
    task.state = 'running';
    task.message = '';
    if (isPageJob(task)) {
      const page = PAGE_JOBS[task.kind];
      task.nonce = crypto.randomBytes(16).toString('hex');
      task.progress = 10;
      this.changed(task);
      const rules = task.input.rules && typeof task.input.rules === 'object' ? task.input.rules : {};
      this.events.emit({ [page]: { url: task.input.url, nonce: task.nonce, visible: task.input.visible === true, rules } });
    } else {
      this.changed(task);
    }
  }

  finish(task) {
    task.state = 'done';
    task.progress = 100;
    delete task.nonce;
    this.touch(task);
    this.save();
    const notify = this.notifyOnDone() ? { notify: { title: '任务完成', body: `“${task.title}”已经完成` } } : {};
    this.events.emit({ ...notify, task: view(task) });
  }

  touch(task) {
    task.updatedAt = this.now().toISOString();
  }

  changed(task) {
    this.touch(task);
    this.save();
    this.events.emit({ task: view(task) });
  }

  trim() {
    const finished = this.tasks.filter((t) => FINISHED.has(t.state));
    const extra = finished.length - KEEP_FINISHED;
    if (extra > 0) {
      const drop = new Set(finished.slice(0, extra));
      this.tasks = this.tasks.filter((t) => !drop.has(t));
    }
  }
}

function isPageJob(task) {
  return Boolean(PAGE_JOBS[task.kind]) && isWebAddress(task.input?.url);
}

// The page's nonce is the workbench's business, not the pages'.
function view(task) {
  const { nonce, ...rest } = task;
  return { ...rest, waitingForPage: Boolean(nonce) };
}

// What the back office shows of a collected product.
function summarize(page) {
  if (!page || typeof page !== 'object') return {};
  const out = {};
  for (const key of ['title', 'sourceUrl', 'url', 'name', 'price', 'currency', 'sku', 'brand', 'description', 'source'])
    if (typeof page[key] === 'string') out[key] = page[key].slice(0, key === 'description' ? 2000 : 500);
  if (Array.isArray(page.images)) out.images = page.images.filter(isWebAddress).slice(0, 20);
  if (Array.isArray(page.variants)) out.variants = page.variants.filter((v) => v && typeof v === 'object').slice(0, 100);
  if (page.notFound === true) out.notFound = true;
  return out;
}

function company(c) {
  const out = {};
  for (const key of ['company', 'website', 'phone', 'email', 'address'])
    out[key] = typeof c[key] === 'string' ? c[key].slice(0, 300) : null;
  return out;
}
