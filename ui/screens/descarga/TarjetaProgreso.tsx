// Section three: the download under way or finished.
import { useEffect, useRef } from 'react';
import { CircleCheck, FolderOpen, Loader2 } from 'lucide-react';
import { cuenta } from '../../lib/format';
import { mostrar } from './estilos';
import type { Paso, Progreso } from './flujo';

export function TarjetaProgreso({
  paso,
  progreso,
  cancelado,
  carpeta,
  onCancelar,
  onAbrirCarpeta,
  onNueva,
}: {
  paso: Paso;
  progreso: Progreso;
  cancelado: boolean;
  carpeta: string;
  onCancelar: () => void;
  onAbrirCarpeta: () => void;
  onNueva: () => void;
}) {
  const ref = useRef<HTMLElement>(null);
  // The card answers "Iniciar descarga" (or "Reanudar"): shown in full, and again at its end.
  useEffect(() => mostrar(ref.current), [paso]);
  return (
    <section ref={ref} className="rounded-xl border border-slate-700 bg-slate-800 p-5" data-testid="progreso">
      <div className="mb-2 flex items-center gap-2">
        {paso === 'descargando' ? (
          <>
            <Loader2 size={18} className="animate-spin text-blue-400" />
            <h2 className="flex-1 font-semibold text-slate-100">Descargando...</h2>
            {!cancelado && (
              <button type="button" onClick={onCancelar} className="text-sm text-secundario hover:text-red-400">
                Cancelar
              </button>
            )}
          </>
        ) : (
          <>
            <CircleCheck size={18} className="text-green-500" />
            <h2 className="flex-1 font-semibold text-slate-100">Descarga completa</h2>
          </>
        )}
      </div>
      <p className="text-sm text-slate-300" data-testid="mensaje-progreso">
        {progreso.mensaje}
      </p>
      {progreso.total > 0 && (
        <>
          <div className="mt-3 h-2 w-full overflow-hidden rounded-full bg-slate-700">
            <div
              className="h-full bg-blue-500 transition-all"
              style={{ width: `${(progreso.descargados / progreso.total) * 100}%` }}
            />
          </div>
          <p className="mt-1 text-xs text-secundario" data-testid="paquetes">
            {`${progreso.descargados} / ${cuenta(progreso.total, 'paquete', 'paquetes')} · ${cuenta(progreso.xmls, 'XML', 'XMLs', (x) => x.toLocaleString('es-MX'))}`}
          </p>
        </>
      )}
      {paso === 'listo' && (
        <div className="mt-4 flex items-center gap-4">
          {carpeta && (
            <button
              type="button"
              onClick={onAbrirCarpeta}
              className="flex items-center gap-1.5 text-sm text-blue-400 hover:text-blue-300"
            >
              <FolderOpen size={14} />
              Abrir carpeta de XMLs
            </button>
          )}
          <button type="button" onClick={onNueva} className="text-sm text-secundario underline hover:text-slate-100">
            Nueva descarga
          </button>
        </div>
      )}
    </section>
  );
}
