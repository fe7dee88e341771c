// The resume banner: a request of this RFC left unfinished.
import { RotateCcw } from 'lucide-react';
import type { SolicitudGuardada } from '../../lib/types';
import { lineaPendiente } from './derivados';
import { accionPendiente } from './flujo';

export function BannerPendiente({
  pendiente,
  onReanudar,
  onIgnorar,
}: {
  pendiente: SolicitudGuardada;
  onReanudar: () => void;
  onIgnorar: () => void;
}) {
  return (
    <div className="flex items-center gap-3 rounded-xl border border-amber-600 bg-amber-900/30 p-4" data-testid="banner-pendiente">
      <RotateCcw size={18} className="shrink-0 text-amber-400" />
      <div className="min-w-0 flex-1">
        <p className="text-sm font-semibold text-amber-200">Descarga anterior incompleta</p>
        {/* Beside the buttons the line may take two lines: the state goes to the second whole. */}
        <p className="break-words text-xs text-amber-100/80">
          {lineaPendiente(pendiente)} ·{' '}
          <span className="whitespace-nowrap">
            Estado: <span className="font-mono">{pendiente.estado}</span>
          </span>
        </p>
      </div>
      <button
        type="button"
        onClick={onReanudar}
        className="rounded-lg bg-amber-600 px-3 py-1.5 text-sm font-medium text-white hover:bg-amber-500"
      >
        {accionPendiente(pendiente.paquetes ?? [])}
      </button>
      <button type="button" onClick={onIgnorar} className="text-sm text-amber-200 hover:text-white">
        Ignorar
      </button>
    </div>
  );
}
