import './style.css';

// Placeholder page: shows where the database lives, proving the page reaches the core.
async function invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
  const res = await fetch(`./ipc/${encodeURIComponent(cmd)}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(args),
  });
  const body = await res.json();
  if (!res.ok) throw body;
  return body;
}

const root = document.getElementById('root')!;
const title = document.createElement('h1');
title.textContent = 'Dorvex';
const info = document.createElement('p');
info.id = 'app-info';
info.textContent = 'Cargando…';
root.append(title, info);

invoke('get_app_info')
  .then((v) => {
    const i = v as { db_path: string; total_cfdis: number };
    info.textContent = `Base de datos: ${i.db_path} (${i.total_cfdis} CFDIs)`;
    info.dataset.ready = '1';
  })
  .catch((e) => {
    info.textContent = `Error: ${String(e)}`;
  });
