// The frame of a screen: its heading, an optional line under it, and its content.
import type { ReactNode } from 'react';

export function Pantalla({ titulo, linea, children }: { titulo: string; linea?: string; children?: ReactNode }) {
  return (
    <section className="flex flex-col gap-4 p-5">
      <header>
        <h1 className="text-2xl font-bold text-slate-100">{titulo}</h1>
        {linea && <p className="text-sm text-slate-400">{linea}</p>}
      </header>
      {children}
    </section>
  );
}
