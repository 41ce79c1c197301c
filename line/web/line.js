// The line page: polls the JSON API and fills the figures, cards, charts and
// tables. Every text from the records goes in through textContent.
'use strict';
(function () {
  const POLL_MS = 5000;
  const FETCH_MS = 12000;
  const T = {
    en: {
      title: 'Velcor200EFM Line', search: 'Search', searchHint: 'Serial number or code',
      todayChips: 'Chips today', todayOk: 'OK today', todayNg: 'NG today', todayYield: 'Yield today',
      hourChips: 'Chips this hour', hourYield: 'Yield this hour', searchResults: 'Search results',
      noMatch: 'No chip on record matches.', stations: 'Stations', noStations: 'No station has records in the last 24 hours.',
      perHour: 'Chips per hour (today)', ngBySocket: 'NG by socket (today)', failReasons: 'Failures by reason (today)',
      byPart: 'Yield by part (today)', serialBlocks: 'Serial numbers (today) and reserved blocks', recent: 'Newest records',
      time: 'Time', station: 'Station', socket: 'Socket', part: 'Part', serial: 'Serial', code: 'Code', image: 'Image',
      result: 'Result', chips: 'Chips', ok: 'OK', ng: 'NG', yield: 'Yield', first: 'First', last: 'Last', job: 'Job',
      nextSerial: 'Next serial', updated: 'Updated', live: 'Live', error: 'Error', wait: 'Connecting',
      lastRecord: 'Last record', project: 'Project', today: 'Today', thisHour: 'This hour', noCharts: 'Charts unavailable (libjs-chart.js not installed)',
      outcome: { 'ok': 'OK', 'unit-status': 'unit status', 'verify-mismatch': 'verify mismatch', 'timeout': 'time-out',
                 'link-lost': 'link lost', 'refused': 'refused', 'interrupted': 'interrupted', 'not-recorded': 'not recorded' },
    },
    zh: {
      title: 'Velcor200EFM 产线看板', search: '查询', searchHint: '序列号或条码',
      todayChips: '今日芯片数', todayOk: '今日成功', todayNg: '今日失败', todayYield: '今日良率',
      hourChips: '本小时芯片数', hourYield: '本小时良率', searchResults: '查询结果',
      noMatch: '记录中没有匹配的芯片。', stations: '工位', noStations: '最近24小时没有工位记录。',
      perHour: '每小时芯片数（今日）', ngBySocket: '各通道失败数（今日）', failReasons: '失败原因（今日）',
      byPart: '各型号良率（今日）', serialBlocks: '序列号（今日）及预留号段', recent: '最新记录',
      time: '时间', station: '工位', socket: '通道', part: '芯片型号', serial: '序列号', code: '条码', image: '映像',
      result: '结果', chips: '芯片数', ok: '成功', ng: '失败', yield: '良率', first: '起始', last: '结束', job: '任务',
      nextSerial: '下一序列号', updated: '更新于', live: '实时', error: '错误', wait: '连接中',
      lastRecord: '最后记录', project: '工程', today: '今日', thisHour: '本小时', noCharts: '图表不可用（未安装 libjs-chart.js）',
      outcome: { 'ok': '成功', 'unit-status': '编程器状态', 'verify-mismatch': '校验错误', 'timeout': '操作超时',
                 'link-lost': '连接断开', 'refused': '拒绝', 'interrupted': '已中断', 'not-recorded': '未记录' },
    },
  };
  let lang = 'en';
  let charts = {};
  let lastData = null;
  let knownRecent = new Set();
  let firstRecent = true;

  const $ = (id) => document.getElementById(id);
  const t = (key) => T[lang][key] || T.en[key] || key;
  function el(tag, text, cls) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) e.textContent = String(text);
    if (cls) e.className = cls;
    return e;
  }
  const pct = (ok, total) => total > 0 ? (100 * ok / total).toFixed(1) + '%' : '-';
  const localTime = (iso) => { const d = new Date(iso); return isNaN(d) ? iso : d.toLocaleString(lang === 'zh' ? 'zh-CN' : 'en-GB'); };
  const socketName = (ch) => 'C' + ch;
  function outcomeText(o, status) {
    let s = T[lang].outcome[o] || o;
    if (status !== null && status !== undefined && o !== 'ok') s += ' ' + status;
    return s;
  }

  function applyLang() {
    document.documentElement.lang = lang === 'zh' ? 'zh-CN' : 'en';
    document.title = t('title');
    document.querySelectorAll('[data-t]').forEach((e) => { e.textContent = t(e.dataset.t); });
    document.querySelectorAll('[data-tp]').forEach((e) => { e.placeholder = t(e.dataset.tp); });
    $('lang').textContent = lang === 'zh' ? 'English' : '中文';
    if (lastData) render(lastData);
  }

  function setState(kind, detail) {
    const s = $('state');
    s.dataset.state = kind;
    s.textContent = t(kind) + (detail ? ': ' + detail : '');
    s.title = detail || '';
  }

  async function get(path) {
    const ctl = new AbortController();
    const timer = setTimeout(() => ctl.abort(), FETCH_MS);
    try {
      const r = await fetch(path, { signal: ctl.signal, cache: 'no-store' });
      let body;
      try { body = await r.json(); } catch (e) { throw new Error('HTTP ' + r.status); }
      if (!body.ok) throw new Error(body.error || ('HTTP ' + r.status));
      return body;
    } catch (e) {
      if (e.name === 'AbortError') throw new Error('no answer from velcor-line');
      throw e;
    } finally { clearTimeout(timer); }
  }

  function ranges() {
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    const hour = new Date(now.getFullYear(), now.getMonth(), now.getDate(), now.getHours());
    const until = new Date(now.getTime() + 3600 * 1000);
    const q = (a) => 'since=' + encodeURIComponent(a.toISOString()) + '&until=' + encodeURIComponent(until.toISOString());
    return { today: q(midnight), hourStart: hour.toISOString(), until, midnight };
  }

  // One poll: a question a panel, asked one after the other (each alone on
  // the database, so each answers as fast as it can, and the server's two
  // workers stay free for other pages), then everything drawn at once.
  async function poll() {
    try {
      const r = ranges();
      const hour = 'since=' + encodeURIComponent(r.hourStart) + '&until=' + encodeURIComponent(r.until.toISOString());
      const panels = [
        ['stations', '/api/stations?hours=24'],
        ['byStation', '/api/yield?by=station&' + r.today],
        ['hourByStation', '/api/yield?by=station&' + hour],
        ['bySocket', '/api/yield?by=socket&' + r.today],
        ['byHour', '/api/yield?by=hour&' + r.today],
        ['byPart', '/api/yield?by=part&' + r.today],
        ['failures', '/api/failures?' + r.today],
        ['serials', '/api/serials?' + r.today],
        ['recent', '/api/recent?limit=25'],
      ];
      const d = { midnight: r.midnight };
      for (const [name, path] of panels) d[name] = await get(path);
      lastData = d;
      render(lastData);
      setState('live');
      $('updated').textContent = new Date().toLocaleTimeString(lang === 'zh' ? 'zh-CN' : 'en-GB');
    } catch (e) {
      setState('error', e.message);
    }
    setTimeout(poll, POLL_MS);
  }

  function sum(rows) {
    return rows.reduce((a, r) => ({ total: a.total + r.total, ok: a.ok + r.ok }), { total: 0, ok: 0 });
  }

  function render(d) {
    const today = sum(d.byStation.rows);
    const hour = sum(d.hourByStation.rows);
    $('today-total').textContent = today.total;
    $('today-ok').textContent = today.ok;
    $('today-ng').textContent = today.total - today.ok;
    $('today-yield').textContent = pct(today.ok, today.total);
    $('hour-total').textContent = hour.total;
    $('hour-yield').textContent = pct(hour.ok, hour.total);
    renderStations(d);
    renderCharts(d);
    fillTable('part-table', d.byPart.rows, (r) => [[r.part], [r.total, 'num'], [r.ok, 'num'], [pct(r.ok, r.total), 'num']]);
    fillTable('serial-table', d.serials.ranges, (r) => [[r.station], [r.part], [r.first, 'num'], [r.last, 'num'], [r.count, 'num']]);
    fillTable('block-table', d.serials.blocks, (r) => [[r.job_key], [r.next_serial, 'num']]);
    renderRecords('recent-table', d.recent.rows, true);
  }

  function renderStations(d) {
    const today = new Map(d.byStation.rows.map((r) => [r.station, r]));
    const hour = new Map(d.hourByStation.rows.map((r) => [r.station, r]));
    const box = $('stations');
    box.replaceChildren();
    $('stations-none').hidden = d.stations.stations.length > 0;
    for (const s of d.stations.stations) {
      const td = today.get(s.station) || { total: 0, ok: 0 };
      const hr = hour.get(s.station) || { total: 0, ok: 0 };
      const card = el('div', null, 'card');
      card.dataset.station = s.station;
      if (Date.now() - new Date(s.last).getTime() > 15 * 60 * 1000) card.classList.add('stale');
      else if (td.total > 0 && td.ok / td.total < 0.95) card.classList.add('low');
      card.append(el('div', s.station, 'name'));
      const dl = el('dl');
      const row = (k, v, cls) => { dl.append(el('dt', t(k))); dl.append(el('dd', v, cls)); };
      row('today', td.ok + ' / ' + td.total + '  (' + pct(td.ok, td.total) + ')', 'today');
      row('thisHour', hr.ok + ' / ' + hr.total + '  (' + pct(hr.ok, hr.total) + ')', 'hour');
      row('part', s.part || '-', 'part');
      row('image', s.sha256_main ? s.sha256_main.slice(0, 16) : '-', 'image');
      if (s.project_file) row('project', s.project_file, 'project');
      row('lastRecord', localTime(s.last), 'last');
      dl.querySelector('dd.today').dataset.total = td.total;
      dl.querySelector('dd.today').dataset.ok = td.ok;
      dl.querySelector('dd.today').dataset.yield = pct(td.ok, td.total);
      card.append(dl);
      box.append(card);
    }
  }

  function chart(id, config) {
    if (typeof Chart === 'undefined') return;
    if (charts[id]) {
      charts[id].data = config.data;
      charts[id].options = config.options;
      charts[id].update('none');
    } else {
      charts[id] = new Chart($(id), config);
    }
  }

  function renderCharts(d) {
    if (typeof Chart === 'undefined') {
      document.querySelectorAll('.chart').forEach((c) => { c.replaceChildren(el('p', t('noCharts'), 'muted')); });
      return;
    }
    const base = { animation: false, responsive: true, maintainAspectRatio: false, plugins: { legend: { position: 'bottom' } } };
    const hours = [];
    const byHour = new Map(d.byHour.rows.map((r) => [new Date(r.hour).getTime(), r]));
    const first = d.midnight.getTime();
    const now = Date.now();
    for (let h = first; h <= now; h += 3600 * 1000) {
      // Hours are UTC on record; the page counts in local hours (whole-hour zones line up).
      const r = byHour.get(h) || { total: 0, ok: 0 };
      hours.push({ label: new Date(h).getHours() + ':00', ok: r.ok, ng: r.total - r.ok });
    }
    chart('chart-hour', {
      type: 'bar',
      data: { labels: hours.map((h) => h.label),
              datasets: [{ label: t('ok'), data: hours.map((h) => h.ok), backgroundColor: '#43a047' },
                         { label: t('ng'), data: hours.map((h) => h.ng), backgroundColor: '#e53935' }] },
      options: Object.assign({}, base, { scales: { x: { stacked: true }, y: { stacked: true, beginAtZero: true, ticks: { precision: 0 } } } }),
    });
    const sockets = d.bySocket.rows.map((r) => ({ label: r.station + ' ' + socketName(r.channel), ng: r.total - r.ok, total: r.total }))
      .sort((a, b) => b.ng - a.ng || b.total - a.total).slice(0, 20);
    chart('chart-socket', {
      type: 'bar',
      data: { labels: sockets.map((s) => s.label),
              datasets: [{ label: t('ng'), data: sockets.map((s) => s.ng), backgroundColor: '#e53935' }] },
      options: Object.assign({}, base, { indexAxis: 'y', scales: { x: { beginAtZero: true, ticks: { precision: 0 } } } }),
    });
    const reasons = d.failures.rows.slice(0, 8);
    chart('chart-reason', {
      type: 'doughnut',
      data: { labels: reasons.map((r) => outcomeText(r.outcome, r.unit_status)),
              datasets: [{ data: reasons.map((r) => r.count),
                           backgroundColor: ['#e53935', '#fb8c00', '#8e24aa', '#3949ab', '#00897b', '#6d4c41', '#546e7a', '#c0ca33'] }] },
      options: base,
    });
  }

  function fillTable(id, rows, cells) {
    const body = $(id).tBodies[0];
    body.replaceChildren();
    for (const r of rows) {
      const tr = el('tr');
      for (const [v, cls] of cells(r)) tr.append(el('td', v === null || v === undefined ? '-' : v, cls));
      body.append(tr);
    }
  }

  function recordCells(r) {
    return [[localTime(r.started_at)], [r.station], [socketName(r.channel)], [r.part],
            [r.serial_number, 'num'], [r.code || '-', 'code'], [r.sha256_main ? r.sha256_main.slice(0, 16) : '-'],
            [outcomeText(r.outcome, r.unit_status), r.outcome === 'ok' ? '' : 'fail']];
  }

  function renderRecords(id, rows, markNew) {
    fillTable(id, rows, recordCells);
    if (!markNew) return;
    const body = $(id).tBodies[0];
    rows.forEach((r, i) => {
      const key = r.job_id + '/' + r.channel + '/' + r.started_at;
      body.rows[i].dataset.key = key;
      if (!firstRecent && !knownRecent.has(key)) body.rows[i].classList.add('new');
    });
    knownRecent = new Set(rows.map((r) => r.job_id + '/' + r.channel + '/' + r.started_at));
    firstRecent = false;
  }

  async function search(ev) {
    ev.preventDefault();
    const q = $('search-q').value.trim();
    if (!q) return;
    const panel = $('search-panel');
    panel.hidden = false;
    try {
      const r = await get('/api/search?q=' + encodeURIComponent(q));
      fillTable('search-table', r.rows, recordCells);
      $('search-none').hidden = r.rows.length > 0;
    } catch (e) {
      $('search-table').tBodies[0].replaceChildren();
      $('search-none').hidden = true;
      setState('error', e.message);
    }
  }

  async function start() {
    $('search-form').addEventListener('submit', search);
    $('search-close').addEventListener('click', () => { $('search-panel').hidden = true; });
    $('lang').addEventListener('click', () => {
      lang = lang === 'zh' ? 'en' : 'zh';
      try { localStorage.setItem('velcor-line-lang', lang); } catch (e) { /* private mode */ }
      applyLang();
    });
    setState('wait');
    try {
      const s = await get('/api/status');
      lang = s.lang === 'zh' ? 'zh' : 'en';
      $('store').textContent = s.store;
      $('store').title = s.program + ' ' + s.version;
    } catch (e) { /* the first poll says what is wrong */ }
    try { const kept = localStorage.getItem('velcor-line-lang'); if (kept === 'en' || kept === 'zh') lang = kept; } catch (e) { /* none */ }
    const asked = new URLSearchParams(location.search).get('lang');
    if (asked === 'en' || asked === 'zh') lang = asked;
    applyLang();
    poll();
  }

  document.addEventListener('DOMContentLoaded', start);
})();
